// What the file server's host test and its probe agree on: the scenarios the probe runs (word 0
// of its launch call) and the caps each takes.
#pragma once

#include <cstdint>

namespace Vorn::File_Server::Probe_Scenarios {

enum : std::uint32_t {
    // caps: the file ("file")
    Text_File = 1,
    Writers = 2,
    Untouched = 3,
    Lines = 4,
    Times = 5,
    Refusals = 6,
    // caps: the file ("records")
    Records = 7,
    Direct = 8,
    // caps: the file ("file"); the work before a hand-over or a save
    Before = 9,
    // caps: the file a new version or a restored server answers with; words: the file's Created
    // and Modified before (low first)
    After = 10,
    // caps: a Processes.Replaceable; the reply's buffer is the state it gives, word 1 its length
    State = 11,
    // caps: the Replacer, a server's Processes.Replaceable and a launcher of "file": the server
    // handed over through the Replacer to a new version given the running one alone
    Hand_Over = 12,
};

} // namespace Vorn::File_Server::Probe_Scenarios
