// The system-call layer: checked builders, the kernel entry and the readers of replies.
#include "library/kernel/system_calls.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "library/kernel/kernel_entry.hpp"

#ifndef VORN_BOOT_BUILD
#include "library/kernel/errors.hpp"
#endif

namespace Vorn::System_Calls {

using Invocation::Flag_Bit;
using Invocation::Has_Flag;
using Invocation::Set_Flag;

namespace {

// Process-wide state; the process has one thread, so no locking.
std::uint8_t* invoke_address = nullptr;
// Zero until Use_Buffer is called; Have_Buffer needs both this and the address to be set.
std::size_t invoke_length = 0;
// Indexed by Local_Cap_Type through Local_Cap; 0 means that no cap has been given yet.
std::array<Cap, 2> local_caps{};
Cap create_signal_cap = 0;

// SEND, BLOCK, CREATE_REPLY_CAP, SEND_CAPS and CONTINUED, with the last-sent-cap field at 3
// (0x1800000), so a part carries exactly four caps.
constexpr Word Continued_Part_Control = 0x1802990;
// The call flags plus SEND_CAPS; the last-sent-cap field of 0 means one cap.
constexpr Word Rescind_Control = 0x990;
// The call flags plus SEND_WORDS and RECV_CAPS; both count fields are 0, so one word goes out and
// one cap is asked for.
constexpr Word Create_Signal_Control = 0x1390;
// The call flags plus SEND_WORDS; Get_Page fills in the counts itself.
constexpr Word Get_Page_Control = 0x390;

Cap& Local_Cap(Local_Cap_Type type) {
    return local_caps[static_cast<std::size_t>(type)];
}

// Marks the record with an error code: the ERROR flag, the code and CAP := 0; every other
// field stays as it was.
void Mark(Invocation_Record& record, std::uint32_t code) {
    // Clearing the cap is what makes Held_Back stop the record later, even when the code is not a
    // local one. Builders may still append to a marked record, but it stays unsent until it is
    // initialized again.
    Set_Flag(record, Invocation_Flag::ERROR);
    Invocation::Put_Field(record.Control, Invocation::Control_Fields::Error_Shift, 31,
                          static_cast<int>(code));
    record.Capability = 0;
}

void Mark(Invocation_Record& record, Error_Kind error) {
    Mark(record, static_cast<std::uint32_t>(error));
}

// The range is tested before the cast because Error_Kind has 8 bits: 272 would otherwise be cut to
// 16 and pass for NO_INVOKE_BUFFER.
bool Is_Local_Code(std::uint32_t code) {
    return code <= Invocation::Last_Error && Invocation::Is_Local(static_cast<Error_Kind>(code));
}

// A record that must not reach the kernel: one marked with a local error, or one marked with
// any error and left without a cap (the caller's record after a failed CONTINUED part).
// Sending the latter would invoke cap 0 and replace the part's error with the kernel's.
bool Held_Back(const Invocation_Record& record) {
    // A record without the ERROR flag goes out even with cap 0. One that reports a non-local error
    // through a real cap goes out too, which is how Send_Error reaches the other side.
    if (!Invocation::Failed(record))
        return false;
    return Is_Local_Code(Invocation::Error_Field(record)) || record.Capability == 0;
}

// Unlike Invocation::Send_Word this does not wrap: a ninth word marks the record TOO_MANY_WORDS
// and leaves the eight words in place.
void Append_Word(Invocation_Record& record, Word word) {
    if (!Has_Flag(record, Invocation_Flag::SEND_WORDS)) {
        Set_Flag(record, Invocation_Flag::SEND_WORDS);
        Invocation::Set_Last_Sent_Word(record, 0);
        record.Data[0] = word;
        return;
    }
    int last = Invocation::Last_Sent_Word(record);
    if (last == Invocation::Max_Words - 1) {
        Mark(record, Error_Kind::TOO_MANY_WORDS);
        return;
    }
    Invocation::Set_Last_Sent_Word(record, last + 1);
    record.Data[last + 1] = word;
}

// Both halves go in or neither does. With 6 words present the value fills Data[6] and Data[7];
// with 7 present the record is marked and no half is written. The low half comes first, as
// Get_Word_64 expects.
void Append_Two_Words(Invocation_Record& record, std::uint64_t value) {
    if (Invocation::Sent_Word_Count(record) > Invocation::Max_Words - 2) {
        Mark(record, Error_Kind::TOO_MANY_WORDS);
        return;
    }
    Append_Word(record, static_cast<Word>(value));
    Append_Word(record, static_cast<Word>(value >> 32));
}

// The first cap needs its own branch because a last-cap field of 0 could mean either none or one;
// the flag tells them apart. A fifth cap marks the record and is dropped.
void Append_Cap(Invocation_Record& record, Cap cap) {
    if (!Has_Flag(record, Invocation_Flag::SEND_CAPS)) {
        Set_Flag(record, Invocation_Flag::SEND_CAPS);
        Invocation::Set_Last_Sent_Cap(record, 0);
        record.Caps[0] = cap;
        return;
    }
    int last = Invocation::Last_Sent_Cap(record);
    if (last == Invocation::Max_Caps - 1) {
        Mark(record, Error_Kind::TOO_MANY_CAPABILITIES);
        return;
    }
    Invocation::Set_Last_Sent_Cap(record, last + 1);
    record.Caps[last + 1] = cap;
}

// Keeps only the low 32 bits. Received_Area widens the word back into a pointer, so memory passed
// this way must lie below 4 GiB for the round trip to work.
Word Address_Word(const void* address) {
    return static_cast<Word>(reinterpret_cast<std::uintptr_t>(address));
}

// The bytes a record's buffer describes. Addresses and lengths come from the other side, so
// a buffer that starts inside the invoke buffer is never taken to reach past its end.
std::span<const std::uint8_t> Received_Area(const Invocation_Record& record) {
    if (!Has_Flag(record, Invocation_Flag::SEND_BUFFER) || record.Buffer_Address == 0)
        return {};
    std::uintptr_t start = record.Buffer_Address;
    std::size_t length = record.Buffer_Length;
    // The distance from the start is compared, not the end address, so no sum can wrap. With a
    // 4096-byte invoke buffer, a start 100 bytes in and a claimed length of 5000, the length
    // becomes 3996.
    if (Have_Buffer()) {
        auto invoke_start = reinterpret_cast<std::uintptr_t>(invoke_address);
        if (start >= invoke_start && start - invoke_start < invoke_length)
            length = std::min(length, invoke_length - (start - invoke_start));
    }
    return {reinterpret_cast<const std::uint8_t*>(start), length};
}

// Works byte by byte, so neither the host's byte order nor the alignment of the item matters.
Word Read_Little_Endian(const std::uint8_t* bytes) {
    return Word{bytes[0]} | (Word{bytes[1]} << 8) | (Word{bytes[2]} << 16) | (Word{bytes[3]} << 24);
}

void Write_Little_Endian(std::uint8_t* bytes, Word value) {
    bytes[0] = static_cast<std::uint8_t>(value);
    bytes[1] = static_cast<std::uint8_t>(value >> 8);
    bytes[2] = static_cast<std::uint8_t>(value >> 16);
    bytes[3] = static_cast<std::uint8_t>(value >> 24);
}

// Gives 0 for 0, 8 for 5 and 8 for 8. In 64 bits a length of 0xFFFFFFFF rounds to 0x100000000
// instead of wrapping to 0.
constexpr std::uint64_t Round_Up_4(std::uint64_t n) {
    return (n + 3) & ~std::uint64_t{3};
}

// Copies bytes to the start of the zero-filled invoke buffer and points the record at them.
// The caller has checked that they fit.
void Fill_Invoke_Buffer(Invocation_Record& record, std::span<const std::uint8_t> bytes) {
    // The whole buffer is cleared, not just the tail, so nothing of an earlier message remains
    // behind a shorter one. The source must therefore not lie inside the invoke buffer: it would
    // be wiped before the copy.
    std::memset(invoke_address, 0, invoke_length);
    if (!bytes.empty())
        std::memcpy(invoke_address, bytes.data(), bytes.size());
    record.Buffer_Address = Address_Word(invoke_address);
    record.Buffer_Length = static_cast<Word>(bytes.size());
    Set_Flag(record, Invocation_Flag::SEND_BUFFER);
}

// Appends one item: a 4-byte little-endian length, the bytes, then zeros up to a multiple of 4.
// Buffer_Length serves as the write position, so Start_Items must run first. Get_Buffer_Item reads
// the same layout.
void Send_Item(Invocation_Record& record, std::span<const std::uint8_t> bytes) {
    if (!Have_Buffer()) {
        Report_No_Buffer(record);
        return;
    }
    // Once an item has failed, later ones are skipped, so a smaller item cannot slip in after a
    // missing one and shift the item numbers.
    if (Invocation::Failed(record))
        return;
    // Five bytes take 4 + 8 = 12, the last three being padding.
    std::uint64_t size = 4 + Round_Up_4(bytes.size());
    std::size_t used = record.Buffer_Length;
    // Guards the unsigned subtraction: a Buffer_Length beyond the invoke buffer gives room 0
    // instead of a huge number.
    std::size_t room = used < invoke_length ? invoke_length - used : 0;
    if (room < size) {
        Mark(record, Error_Kind::BUFFER_TOO_SMALL);
        return;
    }
    std::uint8_t* item = invoke_address + used;
    Write_Little_Endian(item, static_cast<Word>(bytes.size()));
    if (!bytes.empty())
        std::memcpy(item + 4, bytes.data(), bytes.size());
    // Start_Items does not clear the buffer, so the padding has to be zeroed here or old bytes
    // would be sent along.
    std::memset(item + 4 + bytes.size(), 0, size - 4 - bytes.size());
    record.Buffer_Length = static_cast<Word>(used + size);
}

// The field can only say "at least one", so a count of 0 or less is expressed by clearing the
// flag. For n = 3 the flag is set and the field holds 2.
void Set_Count(Invocation_Record& record, Invocation_Flag flag,
               void (*set_last)(Invocation_Record&, int), int n) {
    if (n < 1) {
        Invocation::Clear_Flag(record, flag);
        return;
    }
    Set_Flag(record, flag);
    set_last(record, n - 1); // the field keeps n - 1 modulo its width
}

} // namespace

// Resets the whole record, including any error mark, so it must come before the other builders.
// The control word means SEND, BLOCK and CREATE_REPLY_CAP.
void Initialize_Send(Invocation_Record& record, Cap cap) {
    record = Invocation_Record{};
    record.Capability = cap;
    record.Control = Invocation::Call_Control;
}

// The control word means RECEIVE and BLOCK; words, caps or a buffer must be asked for afterwards.
void Initialize_Receive(Invocation_Record& record, Cap cap) {
    record = Invocation_Record{};
    record.Capability = cap;
    record.Control = Invocation::Receive_Control;
}

void Initialize_Reply(Invocation_Record& record, Cap cap) {
    record = Invocation_Record{};
    record.Capability = cap;
    record.Control = Invocation::Reply_Control;
}

void Send_Word(Invocation_Record& record, Word word) {
    Append_Word(record, word);
}

// On a 64-bit host the upper half of the word is dropped.
void Send_Native_Word(Invocation_Record& record, std::uintptr_t word) {
    Append_Word(record, static_cast<Word>(word));
}

void Send_Integer_32(Invocation_Record& record, std::int32_t value) {
    Append_Word(record, static_cast<Word>(value));
}

// Only a negative offset is refused, and only outside the boot build; an offset above 32 bits
// loses its upper part.
void Send_Storage_Offset(Invocation_Record& record, std::ptrdiff_t offset) {
#ifndef VORN_BOOT_BUILD
    if (offset < 0)
        throw Range_Error("negative storage offset");
#endif
    Append_Word(record, static_cast<Word>(offset));
}

// The halves are appended separately, unlike in Send_Object_Id. With 7 words present the low half
// still takes Data[7] and the high half marks the record TOO_MANY_WORDS, so it is held back.
void Send_Word_64(Invocation_Record& record, std::uint64_t value) {
    Append_Word(record, static_cast<Word>(value));
    Append_Word(record, static_cast<Word>(value >> 32));
}

void Send_Integer_64(Invocation_Record& record, std::int64_t value) {
    Send_Word_64(record, static_cast<std::uint64_t>(value));
}

void Send_Object_Id(Invocation_Record& record, Object_Id id) {
    Append_Two_Words(record, id);
}

void Send_Endpoint(Invocation_Record& record, Endpoint_Id id) {
    Append_Two_Words(record, id);
}

void Send_Cap(Invocation_Record& record, Cap cap) {
    Append_Cap(record, cap);
}

void Send_Caps(Invocation_Record& record, std::span<const Cap> caps) {
    // A record that will not be sent gets no parts sent ahead of it either.
    if (Held_Back(record))
        return;
    // Caps beyond the last four go ahead in CONTINUED parts of four, each entering the kernel at
    // once. The test is strictly greater, so at least one cap is left for the record itself: 8
    // caps make one part plus four in the record, 9 make two parts plus one.
    std::size_t next = 0;
    while (caps.size() - next > static_cast<std::size_t>(Invocation::Max_Caps)) {
        Invocation_Record part{};
        part.Capability = record.Capability;
        part.Control = Continued_Part_Control;
        std::copy_n(caps.begin() + next, Invocation::Max_Caps, part.Caps.begin());
        Enter_Kernel(part);
        // A failed part ends the sending. Its code moves into the caller's record and the cap is
        // cleared, so the later Invoke_Capability returns without entering the kernel and the
        // caller sees the part's error.
        if (Invocation::Failed(part)) {
            Mark(record, Invocation::Error_Field(part));
            return;
        }
        next += Invocation::Max_Caps;
    }
    for (; next < caps.size(); ++next)
        Append_Cap(record, caps[next]);
}

// Describes the caller's own memory without copying it or using the invoke buffer, so that memory
// must stay valid until the invocation is done.
void Send_Buffer(Invocation_Record& record, Word length, const void* address, bool writable) {
    Set_Flag(record, Invocation_Flag::SEND_BUFFER);
    Invocation::Put_Flag(record, Invocation_Flag::WRITABLE_BUFFER, writable);
    record.Buffer_Address = Address_Word(address);
    record.Buffer_Length = length;
}

// Copies into the invoke buffer, so the source may change afterwards, but a later builder that
// fills the same buffer replaces the content. Too long an array throws, or in the boot build marks
// the record BUFFER_TOO_SMALL.
void Send_Storage_Array(Invocation_Record& record, std::span<const std::uint8_t> bytes,
                        bool writable) {
    if (!Have_Buffer()) {
        Report_No_Buffer(record);
        return;
    }
    if (bytes.size() > invoke_length) {
#ifndef VORN_BOOT_BUILD
        throw Range_Error("byte array longer than the invoke buffer");
#else
        Mark(record, Error_Kind::BUFFER_TOO_SMALL);
        return;
#endif
    }
    Fill_Invoke_Buffer(record, bytes);
    Invocation::Put_Flag(record, Invocation_Flag::WRITABLE_BUFFER, writable);
}

void Send_Text(Invocation_Record& record, std::string_view text) {
    if (!Have_Buffer()) {
        Report_No_Buffer(record);
        return;
    }
    if (text.size() > invoke_length) {
#ifndef VORN_BOOT_BUILD
        throw Index_Error("text longer than the invoke buffer");
#else
        Mark(record, Error_Kind::BUFFER_TOO_SMALL);
        return;
#endif
    }
    // WRITABLE_BUFFER is left as it was, unlike in Send_Storage_Array.
    Fill_Invoke_Buffer(record, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// Points the record at an empty invoke buffer; each item then advances Buffer_Length. Calling it
// again starts over at the first item.
void Start_Items(Invocation_Record& record) {
    if (!Have_Buffer()) {
        Report_No_Buffer(record);
        return;
    }
    record.Buffer_Address = Address_Word(invoke_address);
    record.Buffer_Length = 0;
    Set_Flag(record, Invocation_Flag::SEND_BUFFER);
}

void Send_Text_Item(Invocation_Record& record, std::string_view text) {
    Send_Item(record, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

void Send_Storage_Item(Invocation_Record& record, std::span<const std::uint8_t> bytes) {
    Send_Item(record, bytes);
}

void Receive_Buffer(Invocation_Record& record) {
    Receive_Buffer(record, invoke_length);
}

// Clears the invoke buffer so that bytes the reply does not write read as zero. This also wipes
// any text or items placed there before, so one record cannot both send them and receive into the
// same buffer. A length beyond the buffer is cut to its size.
void Receive_Buffer(Invocation_Record& record, std::size_t length) {
    if (!Have_Buffer()) {
        Report_No_Buffer(record);
        return;
    }
    std::memset(invoke_address, 0, invoke_length);
    Set_Flag(record, Invocation_Flag::WRITABLE_BUFFER);
    Set_Flag(record, Invocation_Flag::SEND_BUFFER);
    record.Buffer_Address = Address_Word(invoke_address);
    record.Buffer_Length = static_cast<Word>(std::min(length, invoke_length));
}

// Sets the flag alone; address and length keep their values.
void Expect_Buffer(Invocation_Record& record) {
    Set_Flag(record, Invocation_Flag::SEND_BUFFER);
}

// In the boot build a count of 9 is not refused: 9 - 1 = 8 is stored modulo 8 as 0, which asks for
// one word.
void Receive_Words(Invocation_Record& record, int n) {
#ifndef VORN_BOOT_BUILD
    if (n > Invocation::Max_Words)
        throw Range_Error("more than 8 words asked for");
#endif
    Set_Count(record, Invocation_Flag::RECV_WORDS, Invocation::Set_Last_Recv_Word, n);
}

// The cap field has 2 bits, so in the boot build a count of 5 is stored as 0 and asks for one cap.
void Receive_Caps(Invocation_Record& record, int n) {
#ifndef VORN_BOOT_BUILD
    if (n > Invocation::Max_Caps)
        throw Range_Error("more than 4 caps asked for");
#endif
    Set_Count(record, Invocation_Flag::RECV_CAPS, Invocation::Set_Last_Recv_Cap, n);
}

// Keeps the cap, unlike Mark, so the record can still be sent and carry the error to the other
// side. The four local codes are the exception: Held_Back stops them by code.
void Send_Error(Invocation_Record& record, Error_Kind error) {
    Set_Flag(record, Invocation_Flag::ERROR);
    Invocation::Set_Error_Field(record, error);
}

void Report_No_Buffer(Invocation_Record& record) {
    Mark(record, Error_Kind::NO_INVOKE_BUFFER);
}

void Report_Too_Many_Words(Invocation_Record& record) {
    Mark(record, Error_Kind::TOO_MANY_WORDS);
}

void Enter_Kernel(Invocation_Record& record) {
    Kernel_Entry::Enter(record);
}

// A held-back record returns unchanged, so the caller finds the builder's error just where a
// kernel error would be.
void Invoke_Capability(Invocation_Record& record) {
    if (Held_Back(record))
        return;
    Enter_Kernel(record);
}

// Builds, sends and reads back in one call. The sizes of the received spans set how many words and
// caps are asked for, and an empty span asks for none.
Invocation_Record Invoke(Cap cap, std::initializer_list<Invocation_Flag> flags,
                         std::span<const Word> words, std::span<const Cap> caps,
                         std::span<Word> received_words, std::span<Cap> received_caps) {
    Invocation_Record record{};
    record.Capability = cap;
    for (Invocation_Flag flag : flags) {
        // Bits above 14 belong to the reserved bits and the count and error fields; a flag of 17,
        // for instance, would change the last-sent-word field.
        if (static_cast<int>(flag) > Invocation::Last_Flag) {
#ifndef VORN_BOOT_BUILD
            throw Invalid_Data_Error("invalid invocation flag");
#else
            continue;
#endif
        }
        Set_Flag(record, flag);
    }
#ifndef VORN_BOOT_BUILD
    if (received_words.size() > static_cast<std::size_t>(Invocation::Max_Words))
        throw Range_Error("more than 8 words asked for");
    if (received_caps.size() > static_cast<std::size_t>(Invocation::Max_Caps))
        throw Range_Error("more than 4 caps asked for");
    if (words.size() > static_cast<std::size_t>(Invocation::Max_Words))
        throw Range_Error("more than 8 words to send");
    if (caps.size() > static_cast<std::size_t>(Invocation::Max_Caps))
        throw Range_Error("more than 4 caps to send");
#else
    if (words.size() > static_cast<std::size_t>(Invocation::Max_Words)) {
        Mark(record, Error_Kind::TOO_MANY_WORDS);
        return record;
    }
    if (caps.size() > static_cast<std::size_t>(Invocation::Max_Caps)) {
        Mark(record, Error_Kind::TOO_MANY_CAPABILITIES);
        return record;
    }
#endif
    // The size checks above must come first, because the copies into the fixed arrays have no
    // bound of their own.
    if (!words.empty()) {
        Set_Flag(record, Invocation_Flag::SEND_WORDS);
        Invocation::Set_Last_Sent_Word(record, static_cast<int>(words.size()) - 1);
        std::copy(words.begin(), words.end(), record.Data.begin());
    }
    if (!caps.empty()) {
        Set_Flag(record, Invocation_Flag::SEND_CAPS);
        Invocation::Set_Last_Sent_Cap(record, static_cast<int>(caps.size()) - 1);
        std::copy(caps.begin(), caps.end(), record.Caps.begin());
    }
    if (!received_words.empty()) {
        Set_Flag(record, Invocation_Flag::RECV_WORDS);
        Invocation::Set_Last_Recv_Word(record, static_cast<int>(received_words.size()) - 1);
    }
    if (!received_caps.empty()) {
        Set_Flag(record, Invocation_Flag::RECV_CAPS);
        Invocation::Set_Last_Recv_Cap(record, static_cast<int>(received_caps.size()) - 1);
    }
    // This can still apply here when the caller passes the ERROR flag together with cap 0. The
    // received spans are then left untouched.
    if (Held_Back(record))
        return record;
    Enter_Kernel(record);
    // After the call the sent-word count describes what came back. Taking the smaller of it and
    // the span keeps the copy within both; elements beyond it keep their old values, so a caller
    // that must spot a short reply should preset them.
    auto word_count =
        std::min<std::size_t>(Invocation::Sent_Word_Count(record), received_words.size());
    std::copy_n(record.Data.begin(), word_count, received_words.begin());
    auto cap_count =
        std::min<std::size_t>(Invocation::Sent_Cap_Count(record), received_caps.size());
    std::copy_n(record.Caps.begin(), cap_count, received_caps.begin());
    return record;
}

Invocation_Record Invoke_Blocking_Send(Cap cap, std::span<const Word> words,
                                       std::span<const Cap> caps, std::span<Word> received_words,
                                       std::span<Cap> received_caps) {
    return Invoke(
        cap, {Invocation_Flag::SEND, Invocation_Flag::BLOCK, Invocation_Flag::CREATE_REPLY_CAP},
        words, caps, received_words, received_caps);
}

Invocation_Record Invoke_Reply(Cap reply_cap, std::span<const Word> words,
                               std::span<const Cap> caps, std::span<Word> received_words,
                               std::span<Cap> received_caps) {
    return Invoke(reply_cap, {Invocation_Flag::REPLY}, words, caps, received_words, received_caps);
}

// Gives 0 for an index outside the sent words, so a missing word looks the same as a zero one.
Word Get_Word_32(const Invocation_Record& record, int index) {
    return Invocation::Sent_Word(record, index);
}

std::int32_t Get_Integer_32(const Invocation_Record& record, int index) {
    return static_cast<std::int32_t>(Get_Word_32(record, index));
}

// Joins two words, low half first: words 5 and 1 at index 0 give 0x100000005. Index 7 takes its
// high half from word 0. A half that was not sent counts as 0.
std::uint64_t Get_Word_64(const Invocation_Record& record, int index) {
    if (!Has_Flag(record, Invocation_Flag::SEND_WORDS))
        return 0;
    std::uint64_t low = Get_Word_32(record, index);
    std::uint64_t high = Get_Word_32(record, (index + 1) & 7);
    return (high << 32) | low;
}

std::int64_t Get_Integer_64(const Invocation_Record& record, int index) {
    return static_cast<std::int64_t>(Get_Word_64(record, index));
}

Object_Id Get_Object_Id(const Invocation_Record& record, int index) {
    return Get_Word_64(record, index);
}

// Finds item n, counted from 1, by walking the lengths from the start. The result points into the
// received area, so it is valid only until that memory is reused. An empty item is returned for a
// bad n or an area that ends too early.
Buffer_Item Get_Buffer_Item(const Invocation_Record& record, int n) {
    auto area = Received_Area(record);
    if (n < 1 || area.size() < 4)
        return {};
    // 64-bit offsets: a count near 2^32 from the other side cannot wrap the sums.
    std::uint64_t offset = 0;
    // On each pass at least 4 bytes remain at offset, so the length can be read; the check at the
    // end of the loop keeps this true. With "abc" and "hello" the first length is at 0, the second
    // at 4 + 4 = 8 and its text at 12.
    for (int item = 1;; ++item) {
        Word length = Read_Little_Endian(area.data() + offset);
        // Tests the length without padding, so a last item whose padding was not sent is still
        // accepted.
        if (offset + 4 + length > area.size())
            return {};
        if (item == n)
            return {area.data() + offset + 4, length};
        offset += 4 + Round_Up_4(length);
        if (offset > area.size() || area.size() - offset < 4)
            return {};
    }
}

// Reads the invoke buffer directly and not through a record, so the caller supplies the length.
// The smallest of the length, the buffer and the target is copied, and the count is returned.
std::size_t Copy_Received_Buffer(std::size_t length, std::span<std::uint8_t> target) {
    if (!Have_Buffer())
        return 0;
    std::size_t count = std::min({length, invoke_length, target.size()});
    if (count != 0)
        std::memcpy(target.data(), invoke_address, count);
    return count;
}

std::size_t Copy_Received_Caps(const Invocation_Record& record, int first_cap,
                               std::span<Cap> target) {
    if (first_cap < 0) {
#ifndef VORN_BOOT_BUILD
        throw Range_Error("negative cap index");
#else
        return 0;
#endif
    }
    // Stops at the end of the sent caps or of the target, whichever comes first; a first_cap past
    // the last sent cap copies nothing.
    std::size_t count = 0;
    for (int index = first_cap; index < Invocation::Sent_Cap_Count(record) && count < target.size();
         ++index)
        target[count++] = record.Caps[index];
    return count;
}

std::size_t Copy_Storage_Array(const Invocation_Record& record, std::span<std::uint8_t> target) {
    auto area = Received_Area(record);
    std::size_t count = std::min(area.size(), target.size());
    if (count != 0)
        std::memcpy(target.data(), area.data(), count);
    return count;
}

// A record with SEND_BUFFER says where its text is and length is ignored; otherwise length bytes
// are taken from the start of the invoke buffer. No terminating zero is added, so the returned
// count marks the end.
std::size_t Copy_Text(const Invocation_Record& record, std::int64_t length,
                      std::span<char> target) {
    if (Has_Flag(record, Invocation_Flag::SEND_BUFFER))
        return Copy_Storage_Array(record,
                                  {reinterpret_cast<std::uint8_t*>(target.data()), target.size()});
    // Must precede the conversion to unsigned below, where -1 would become a huge length.
    if (length <= 0 || !Have_Buffer())
        return 0;
    std::size_t count = std::min({static_cast<std::uint64_t>(length), std::uint64_t{invoke_length},
                                  std::uint64_t{target.size()}});
    std::memcpy(target.data(), invoke_address, count);
    return count;
}

// Keeps the address without copying or owning the memory, so it must outlive every later use. A
// null address or a length of 0 makes Have_Buffer false, and builders that need the buffer then
// report NO_INVOKE_BUFFER.
void Use_Buffer(void* address, std::size_t length) {
    invoke_address = static_cast<std::uint8_t*>(address);
    invoke_length = length;
}

bool Have_Buffer() {
    return invoke_address != nullptr && invoke_length > 0;
}

std::uint8_t* Buffer_Address() {
    return invoke_address;
}

std::size_t Buffer_Length() {
    return invoke_length;
}

// A 0 leaves the stored cap as it is, so single caps can be supplied in separate calls, but none
// can be cleared again.
void Use_Capabilities(Cap create_endpoint, Cap delete_cap, Cap rescind_cap, Cap create_signal) {
    (void)delete_cap; // caps are deleted by invoking them; no delete cap is kept
    if (create_endpoint != 0)
        Local_Cap(Local_Cap_Type::CREATE_ENDPOINT) = create_endpoint;
    if (rescind_cap != 0)
        Local_Cap(Local_Cap_Type::RESCIND_CAP) = rescind_cap;
    if (create_signal != 0)
        create_signal_cap = create_signal;
}

Cap Create_Endpoint_Capability() {
    return Local_Cap(Local_Cap_Type::CREATE_ENDPOINT);
}

Cap Delete_Cap_Capability() {
    return 0;
}

Cap Rescind_Cap_Capability() {
    return Local_Cap(Local_Cap_Type::RESCIND_CAP);
}

Cap Create_Signal_Capability() {
    return create_signal_cap;
}

// Invokes the cap itself with the DELETE flag added to a normal call. The outcome is discarded, so
// callers do not learn of a failure.
void Delete_Cap(Cap cap) {
    if (cap == 0)
        return;
    Invocation_Record record{};
    record.Capability = cap;
    record.Control = Invocation::Delete_Control;
    Enter_Kernel(record);
}

// Here the cap travels as an argument, in Caps[0], to the stored rescind cap. Until
// Use_Capabilities has supplied that one, the call does nothing.
void Rescind_Cap(Cap cap) {
    Cap rescind = Rescind_Cap_Capability();
    if (cap == 0 || rescind == 0)
        return;
    Invocation_Record record{};
    record.Capability = rescind;
    record.Control = Rescind_Control;
    record.Caps[0] = cap;
    Enter_Kernel(record);
}

// Gives 0 for a signal outside 8 to 31, for a missing create-signal cap, for a failed call and for
// a reply without a cap.
Cap Create_Signal_Cap(int signal) {
    if (create_signal_cap == 0 || signal < 8 || signal > 31)
        return 0;
    Invocation_Record record{};
    record.Capability = create_signal_cap;
    record.Control = Create_Signal_Control;
    record.Data[0] = static_cast<Word>(signal);
    Enter_Kernel(record);
    if (Invocation::Failed(record))
        return 0;
    return Invocation::Sent_Cap(record, 0);
}

void Get_Page(Cap cap, Word first, std::span<Cap> caps) {
#ifndef VORN_BOOT_BUILD
    if (caps.size() > static_cast<std::size_t>(Invocation::Max_Caps))
        throw Range_Error("more than 4 caps in a page");
#endif
    // Filling with 0 first means that a failed call or a short reply leaves 0 in the entries it
    // did not deliver.
    std::fill(caps.begin(), caps.end(), Cap{0});
    Invocation_Record record{};
    record.Capability = cap;
    record.Control = Get_Page_Control;
    // Get_Page_Control already has SEND_WORDS, so 2 here announces three words: 0, the first index
    // and the count.
    Invocation::Set_Last_Sent_Word(record, 2);
    record.Data[0] = 0;
    record.Data[1] = first;
    record.Data[2] = static_cast<Word>(caps.size());
    // The boot build does not check the count: the field keeps count - 1 modulo 4.
    Set_Count(record, Invocation_Flag::RECV_CAPS, Invocation::Set_Last_Recv_Cap,
              static_cast<int>(caps.size()));
    Enter_Kernel(record);
    if (Invocation::Failed(record))
        return;
    auto count = std::min<std::size_t>(caps.size(), Invocation::Sent_Cap_Count(record));
    std::copy_n(record.Caps.begin(), count, caps.begin());
}

// Asks for a page of one entry; a failure shows only as 0, since the error code stays inside
// Get_Page.
Cap Get_Interface_Cap(Cap cap, Word index) {
    std::array<Cap, 1> page{};
    Get_Page(cap, index, page);
    return page[0];
}

void Get_Interface_Caps(Cap cap, std::span<Cap> caps) {
    std::fill(caps.begin(), caps.end(), Cap{0});
    // Splits the request into pages of at most four: 10 caps are fetched at 0, 4 and 8 with counts
    // 4, 4 and 2. A failed page leaves its entries 0 and the loop goes on with the next.
    for (std::size_t first = 0; first < caps.size(); first += Invocation::Max_Caps) {
        auto count = std::min<std::size_t>(Invocation::Max_Caps, caps.size() - first);
        Get_Page(cap, static_cast<Word>(first), caps.subspan(first, count));
    }
}

#ifndef VORN_BOOT_BUILD
namespace {
constexpr Cap Initial_Cap_Set = 1;
constexpr Word Exit_Entry = 10;
} // namespace

void exit(int status) {
    static bool exit_fetched = false;
    static Cap exit_cap = 0;
    if (status < 0)
        throw Range_Error("negative exit status");
    // The cap is fetched once and kept. The flag is set whatever came back, so a failed fetch
    // leaves 0 and is not repeated.
    if (!exit_fetched) {
        exit_cap = Get_Interface_Cap(Initial_Cap_Set, Exit_Entry);
        exit_fetched = true;
    }
    Invocation_Record record;
    Initialize_Send(record, exit_cap);
    // The qualifier is needed: the record's type is in Vorn::Invocation, so a plain Send_Word
    // would also find the unchecked builder there by argument-dependent lookup and be ambiguous.
    System_Calls::Send_Word(record, static_cast<Word>(status));
    Invoke_Capability(record);
    // The kernel ends the process on this call; if it came back, nothing may run on.
    Kernel_Entry::Stop(status);
}
#endif

} // namespace Vorn::System_Calls
