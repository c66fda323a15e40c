// The last step of an update: each restored server that can be replaced is handed over to the
// version of it that was just installed again. The memory server's Replacer holds the old
// server between calls, the new version is launched with the old one as its Previous and takes
// its state over; every failure leaves that server running as it was restored. The caps are
// behind the Replacer_Caps interface, so that the sequence runs over the real caps and over a
// test's model alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "programs/restore/checkpoint_restore.hpp"
#include "programs/restore/console.hpp"
#include "programs/restore/installation.hpp"

namespace Restore::Server_Replacement {

using Cap = std::uint32_t;

constexpr int Max_Polls = 2000;
constexpr std::size_t Max_Description = 4096;

struct Started {
    Cap Replacement = 0;     // 0 when none was started
    std::uint32_t Error = 0; // the error code of the Replacer's answer, 0 for none
};

// The launch of the new version: whether the command gave a launch cap, and the launch call's
// answer.
struct Launched {
    bool Launch_Cap = false;
    bool Failed = false; // an error answer
    int Words = 0;
    std::uint32_t First_Word = 0;
};

class Replacer_Caps {
  public:
    // Cap 27 is there.
    virtual bool Has_Replacer() = 0;
    // The restored process's Processes.Replaceable interface (cap 26), 0 when it has none.
    virtual Cap Replaceable_Of(std::uint64_t process_id) = 0;
    // The command's description text (at most the buffer's size); the bytes placed.
    virtual std::size_t Description(Cap command, std::span<char> text) = 0;
    // The Replacer interface on cap 27 opens.
    virtual bool Open_Replacer() = 0;
    virtual Started Start_Replacement(Cap replaceable) = 0;
    // One poll: the old server is between calls.
    virtual bool Ready(Cap replacement) = 0;
    // The new version launched through its command, with the old one's hand-over cap as its
    // Previous; one word and four caps asked for.
    virtual Launched Launch_New_Version(Cap command, Cap replacement, Cap replaceable) = 0;
    // One poll: the Replacer confirms the new version took over.
    virtual bool Taken_Over(Cap replacement) = 0;
    // Ends the replacement (and forgets its cap).
    virtual void End(Cap replacement) = 0;
    virtual void Release(Cap cap) = 0;

  protected:
    ~Replacer_Caps() = default;
};

// Replaces every restored server whose command was installed again; prints the counts.
void Replace_Servers(std::span<const Checkpoint_Restore::Restored_Process> processes,
                     std::span<const Installation::Reinstalled> reinstalled, Replacer_Caps& caps,
                     Console::Writer& console);

} // namespace Restore::Server_Replacement
