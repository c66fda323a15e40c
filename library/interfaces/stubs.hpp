// Vorn.Interfaces.Stubs: what the generated client units share: opening in pages, ancestor
// caps, the checks of arguments and results, decoding texts and counts, and deleting caps.
// Both builds: the normal build raises (Invocation_Error on an error reply, a range error on
// a value out of range); the boot build checks nothing and reports nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "library/kernel/invocation.hpp"

namespace Vorn::Interfaces::Stubs {

using Invocation::Cap;
using Invocation::Invocation_Record;
using Invocation::Word;

// A call that a hand-written stub body makes: the method's cap and the client's message for
// it. The boot build's body leaves the reply's error code in Error.
struct Call {
    Cap Method_Cap = 0;
    std::string_view Message{};
    std::uint32_t Error = 0;
};

// Deletes every cap that is not null and nulls it, so that a cap number the kernel hands out
// again is never deleted by a second close.
void Delete_Caps(std::span<Cap> caps);

// The reply's cap at index when the reply carries it; the null cap otherwise.
Cap Result_Cap(const Invocation_Record& record, int index);

// A text result: word 0 is its length, the bytes come from the reply's buffer, no more than
// the length, the bytes that came and the buffer the client offered. A negative length is a
// range error (the boot build gives the empty text).
std::string Text_Result(const Invocation_Record& record);

#ifndef VORN_BOOT_BUILD

// A range error unless the client's open state is 0 (not open) or 1 (open).
void Check_State(std::uint8_t open, std::string_view client);

// Fetches the method caps in pages of at most four, words (0, First, Count). A page answered
// with an error deletes the caps of the earlier pages, leaves the slots null and raises
// Invocation_Error with the message; a slot the reply brings no cap for is null.
void Open_Method_Caps(Cap interface_cap, std::span<Cap> caps, std::string_view message);

// The cap of ancestor k: the cached one, else asked for with the one word k and cached while
// it comes back non-null; the null cap without asking when the client has no interface cap.
Cap Ancestor_Cap(Cap interface_cap, Word k, Cap& cached, std::string_view message);

// Raises Invocation_Error with the message when the reply has the ERROR flag.
void Check_Reply(const Invocation_Record& record, std::string_view message);

// Arguments, before anything is sent: range errors naming the operation and the argument.
void Check_Natural(std::int32_t value, std::string_view message, std::string_view name);
void Check_Positive(std::int32_t value, std::string_view message, std::string_view name);
void Check_Enum(std::uint32_t value, std::uint32_t last, std::string_view message,
                std::string_view name);
// A byte array of more than 2**31 - 1 bytes cannot travel.
void Check_Length(std::size_t length, std::string_view message, std::string_view name);

// Results: a natural whose word has the top bit set, and an enumeration position beyond the
// last literal, are range errors.
std::int32_t Natural_Result(const Invocation_Record& record, int index, std::string_view message);
std::uint32_t Enum_Result(const Invocation_Record& record, int index, std::uint32_t last,
                          std::string_view message);

// The count the server answered for the buffer argument (word 0), unchanged: it may pass the
// buffer's length or the bytes that came (the caller's array holds at most both; the count
// tells how long the whole was). A negative count (the word's top bit set) is a failed call:
// Invocation_Error with the message.
std::uint64_t Count_Result(const Invocation_Record& record, std::span<const std::uint8_t> buffer,
                           std::string_view message);

#else

// The boot build's fetch of the method caps: every page is asked for, errors are not looked
// at, and a slot the reply brings no cap for is null.
void Fetch_Method_Caps(Cap interface_cap, std::span<Cap> caps);

// As in the normal build; a count that cannot be true makes error MISSING_DATA and gives 0.
std::uint64_t Count_Result(const Invocation_Record& record, std::span<const std::uint8_t> buffer,
                           std::uint32_t& error);

#endif

} // namespace Vorn::Interfaces::Stubs
