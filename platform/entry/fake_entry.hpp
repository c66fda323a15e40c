// The fake kernel entry: an in-process scripted kernel for unit tests of wire formats. A test
// queues the replies it wants; each kernel entry takes the next reply (or an empty success
// when none is queued), keeps a copy of the record as it entered with the bytes of any buffer
// it carried, and writes the reply into the record as a kernel would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "library/kernel/invocation.hpp"

namespace Vorn::Fake_Entry {

using Invocation::Cap;
using Invocation::Invocation_Record;
using Invocation::Word;

// What the kernel writes back. The reply replaces the record's description of what was sent
// (the SEND_WORDS, SEND_CAPS, SEND_BUFFER and ERROR flags with their fields); everything else
// of the record stays as the invoker left it.
struct Reply {
    std::vector<Word> Words{};            // at most 8: SEND_WORDS with LAST_SENT_WORD
    std::vector<Cap> Caps{};              // at most 4: SEND_CAPS with LAST_SENT_CAP
    std::optional<std::uint32_t> Error{}; // the ERROR flag and this 5-bit code
    // Bytes copied into the buffer the invoker offered (its writable buffer, or else the
    // default buffer below), never more than was offered; then SEND_BUFFER is set and
    // BUFFER_ADDRESS and BUFFER_LENGTH describe the copy.
    std::optional<std::vector<std::uint8_t>> Buffer{};
    // For a receive: the fields of the call that came in.
    Cap Reply_Cap = 0;
    std::uint64_t Endpoint = 0;
    Word Identifier = 0;
    // Runs last, for replies no honest kernel would give.
    std::function<void(Invocation_Record&)> Edit{};
};

// A record as it entered the kernel, with the bytes of the buffer it carried (SEND_BUFFER
// with an address: the first BUFFER_LENGTH bytes there).
struct Entry {
    Invocation_Record Record;
    std::vector<std::uint8_t> Buffer;
};

// Forgets every queued reply and every entry, the default buffer and the model.
void Reset();
void Queue(Reply reply);
// Every kernel entry from now on (until Reset) answered by the model, which is given the record
// as it entered and the record to write the outcome into (as a reply's Edit).
void Answer_Every_Entry(
    std::function<void(const Invocation_Record& in, Invocation_Record& out)> model);
// Queues count empty successes (the answers to CONTINUED parts, say).
void Queue_Empty(std::size_t count = 1);
std::size_t Pending();
const std::vector<Entry>& Entries();

// Where reply bytes go when the record offered no writable buffer of its own (a receive that
// expects a buffer lands in the invoke buffer).
void Set_Default_Buffer(std::span<std::uint8_t> buffer);

// The status given to the last Stop, if any.
std::optional<int> Stopped_Status();

// For the models that answer as a kernel from a reply's Edit: how many words and caps the
// invoker asked to receive, the record with nothing described as sent and no call's fields (the
// outcome an answer starts from), and an error set on an outcome.
int Wanted_Words(const Invocation_Record& record);
int Wanted_Caps(const Invocation_Record& record);
Invocation_Record Cleared(const Invocation_Record& record);
void Fail(Invocation_Record& outcome, Invocation::Error_Kind error);

#ifndef VORN_BOOT_BUILD
// What Stop throws in the normal build, so that a test sees that nothing ran on.
struct Fake_Stop {
    int Status;
};
#endif
// The boot build's Stop aborts the process (a death test sees it).

} // namespace Vorn::Fake_Entry
