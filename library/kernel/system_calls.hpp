// The system-call layer: checked builders of invocation records, the kernel entry, readers of
// replies and the process-wide state behind them (the invoke buffer and the primitive caps).
//
// Limits an ordinary caller can reach (a ninth word, a fifth cap, no invoke buffer, an item
// list that outgrows the buffer) are local errors marked in the record: the ERROR flag, the
// code and CAP := 0. Such a record never reaches the kernel. Only a faulty caller gets a range
// or index error, and the boot build (VORN_BOOT_BUILD) raises nothing at all.
//
// Arrays are spans indexed from 0. Where a copy operation fills a target it returns the number
// of elements written at the start of that target; to fill from a later position, pass a
// subspan.
//
// Call the builders qualified (System_Calls::Send_Word): Vorn::Invocation has unchecked
// builders of the same names, which argument-dependent lookup on the record also finds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

#include "library/kernel/invocation.hpp"

namespace Vorn::System_Calls {

using Invocation::Cap;
using Invocation::Endpoint_Id;
using Invocation::Error_Kind;
using Invocation::Invocation_Flag;
using Invocation::Invocation_Record;
using Invocation::Object_Id;
using Invocation::Word;

// Size of every process's invoke buffer and of the client buffer.
constexpr std::size_t Invoke_Buffer_Size = 4096;

// The process's primitive caps kept by Use_Capabilities.
enum class Local_Cap_Type : std::uint8_t { CREATE_ENDPOINT, RESCIND_CAP };

// One item of an item list inside a received buffer; (null, 0) when there is none.
struct Buffer_Item {
    const std::uint8_t* Address = nullptr;
    Word Length = 0;

    std::span<const std::uint8_t> Bytes() const { return {Address, Length}; }
    bool Present() const { return Address != nullptr; }
};

// Preparing a record: each clears all 80 bytes, then sets CAP and CONTROL.
void Initialize_Send(Invocation_Record& record, Cap cap);    // 16#190#
void Initialize_Receive(Invocation_Record& record, Cap cap); // 16#A0#
void Initialize_Reply(Invocation_Record& record, Cap cap);   // 16#40#

// Adding words at the next free data word; a ninth word marks TOO_MANY_WORDS.
void Send_Word(Invocation_Record& record, Word word);
void Send_Native_Word(Invocation_Record& record, std::uintptr_t word);
void Send_Integer_32(Invocation_Record& record, std::int32_t value);
// A negative offset is a range error (sent unchanged in the boot build).
void Send_Storage_Offset(Invocation_Record& record, std::ptrdiff_t offset);
// Low word first. The low word is placed before the high word is checked, so with 7 words
// present the low half lands in word 7 and the record is marked TOO_MANY_WORDS.
void Send_Word_64(Invocation_Record& record, std::uint64_t value);
void Send_Integer_64(Invocation_Record& record, std::int64_t value);
// Low word first. Both words must fit: without room for two the record is marked
// TOO_MANY_WORDS and neither word is placed.
void Send_Object_Id(Invocation_Record& record, Object_Id id);
void Send_Endpoint(Invocation_Record& record, Endpoint_Id id);

// Adding caps; a fifth cap marks TOO_MANY_CAPABILITIES.
void Send_Cap(Invocation_Record& record, Cap cap);
// Any number of caps: while more than 4 remain, a CONTINUED part of 4 is sent on the record's
// CAP; the last 1 to 4 are appended to the record. A part answered with an error marks the
// record with that code (CAP := 0) and the rest is not sent; the record is then not sent
// either (see Invoke_Capability).
void Send_Caps(Invocation_Record& record, std::span<const Cap> caps);

// Buffers, all in the process's own memory.
void Send_Buffer(Invocation_Record& record, Word length, const void* address, bool writable);
// Copies the bytes to the start of the (zero-filled) invoke buffer and sends them.
// Longer than the invoke buffer: a range error (boot build: BUFFER_TOO_SMALL is marked).
void Send_Storage_Array(Invocation_Record& record, std::span<const std::uint8_t> bytes,
                        bool writable);
// The same for a text; WRITABLE_BUFFER is left as it is. Too long: an index error (boot
// build: BUFFER_TOO_SMALL is marked).
void Send_Text(Invocation_Record& record, std::string_view text);
// Item lists: each item a 32-bit little-endian count, the bytes, zeros to a multiple of 4.
void Start_Items(Invocation_Record& record);
void Send_Text_Item(Invocation_Record& record, std::string_view text);
void Send_Storage_Item(Invocation_Record& record, std::span<const std::uint8_t> bytes);
// Offers the (zero-filled) invoke buffer for the other side to write; the second form offers
// at most length bytes of it.
void Receive_Buffer(Invocation_Record& record);
void Receive_Buffer(Invocation_Record& record, std::size_t length);
// Sets SEND_BUFFER only: a receive record so marked accepts a buffer with the call.
void Expect_Buffer(Invocation_Record& record);

// Asking for reply data. n < 1 clears the request. Above 8 (4): a range error; the boot
// build stores n - 1 modulo 8 (4).
void Receive_Words(Invocation_Record& record, int n);
void Receive_Caps(Invocation_Record& record, int n);

// Errors.
void Send_Error(Invocation_Record& record, Error_Kind error);
void Report_No_Buffer(Invocation_Record& record);
void Report_Too_Many_Words(Invocation_Record& record);

// Invoking.
void Enter_Kernel(Invocation_Record& record);
// Enters the kernel unless the record carries a local error (16, 17, 19, 20) or is marked
// with an error and has no cap (a failed CONTINUED part); then it returns at once and the
// record is unchanged.
void Invoke_Capability(Invocation_Record& record);
// Builds a record in one call and returns it as the kernel left it. The reply's words and caps
// are copied into the output spans (as many as the reply sent, at most the spans' sizes).
// More than 8 words or received words, or more than 4 caps or received caps, is a range error
// and a flag above 14 an invalid-data error; the boot build ignores such flags, stores the
// output counts modulo 8 and 4, and marks too many words or caps as a local error.
Invocation_Record Invoke(Cap cap, std::initializer_list<Invocation_Flag> flags,
                         std::span<const Word> words = {}, std::span<const Cap> caps = {},
                         std::span<Word> received_words = {}, std::span<Cap> received_caps = {});
// Invoke with SEND, BLOCK, CREATE_REPLY_CAP.
Invocation_Record Invoke_Blocking_Send(Cap cap, std::span<const Word> words = {},
                                       std::span<const Cap> caps = {},
                                       std::span<Word> received_words = {},
                                       std::span<Cap> received_caps = {});
// Invoke with REPLY.
Invocation_Record Invoke_Reply(Cap reply_cap, std::span<const Word> words = {},
                               std::span<const Cap> caps = {}, std::span<Word> received_words = {},
                               std::span<Cap> received_caps = {});

// Reading a reply or a received call; anything the other side did not send reads as 0.
Word Get_Word_32(const Invocation_Record& record, int index);
std::int32_t Get_Integer_32(const Invocation_Record& record, int index);
// Low word at index, high word at (index + 1) mod 8.
std::uint64_t Get_Word_64(const Invocation_Record& record, int index);
std::int64_t Get_Integer_64(const Invocation_Record& record, int index);
Object_Id Get_Object_Id(const Invocation_Record& record, int index);
// Item n (counted from 1) of the item list in the record's buffer; (null, 0) when the list
// has no such item or the item runs past the buffer.
Buffer_Item Get_Buffer_Item(const Invocation_Record& record, int n);
// Copies up to length bytes from the start of the invoke buffer; returns the count.
std::size_t Copy_Received_Buffer(std::size_t length, std::span<std::uint8_t> target);
// Copies the record's caps from cap number first_cap on into the target; returns the count
// (0 when the record carries none from there). A negative first_cap is a range error.
std::size_t Copy_Received_Caps(const Invocation_Record& record, int first_cap,
                               std::span<Cap> target);
// Copies the record's buffer into the target; returns the count.
std::size_t Copy_Storage_Array(const Invocation_Record& record, std::span<std::uint8_t> target);
// Copies a received text into the target and returns the count written. A buffer that came
// with the record is preferred (length is then not used); otherwise up to length bytes are
// taken from the start of the invoke buffer.
std::size_t Copy_Text(const Invocation_Record& record, std::int64_t length, std::span<char> target);

// The invoke buffer.
void Use_Buffer(void* address, std::size_t length);
bool Have_Buffer();
std::uint8_t* Buffer_Address();
std::size_t Buffer_Length();

// The primitive caps: each argument that is not 0 replaces the stored cap; the delete cap is
// not kept.
void Use_Capabilities(Cap create_endpoint, Cap delete_cap, Cap rescind_cap, Cap create_signal);
Cap Create_Endpoint_Capability();
Cap Delete_Cap_Capability(); // always 0
Cap Rescind_Cap_Capability();
Cap Create_Signal_Capability();

// Kernel-object helpers.
void Delete_Cap(Cap cap);  // 16#4190# on the cap itself; outcome not looked at
void Rescind_Cap(Cap cap); // 16#990# on the rescind cap; nothing without one
// A signal cap for a signal number 8 to 31; 0 otherwise, without a create-signal cap or when
// the reply is an error or carries no cap.
Cap Create_Signal_Cap(int signal);
// Fills caps (at most 4; more is a range error) with caps first, first + 1, ... of a cap set.
void Get_Page(Cap cap, Word first, std::span<Cap> caps);
Cap Get_Interface_Cap(Cap cap, Word index);
void Get_Interface_Caps(Cap cap, std::span<Cap> caps);

#ifndef VORN_BOOT_BUILD
// Ends the process through entry 10 of cap 1. A negative status is a range error. Nothing runs
// after it: should the exit invocation return, the process is stopped by the kernel entry.
[[noreturn]] void exit(int status);
#endif

} // namespace Vorn::System_Calls
