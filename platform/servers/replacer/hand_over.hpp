// Vorn.Replacer_Hand_Over: a running server handed over to a new version of its program through
// the Replacer, step by step as the system's replacement tests make it: Replace_Process of the
// server's Processes.Replaceable cap, the replacement's bank, Ready, a new process of the
// program in that bank, Allow of its launch cap, its launch call with the running server as
// Previous, Ready again and Commit; the replacement is released in every case. For the programs
// that test the servers (their probes).
#pragma once

#include <functional>
#include <string>

#include "library/kernel/invocation.hpp"

namespace Vorn::Replacer_Hand_Over {

using Invocation::Cap;

struct Outcome {
    bool Committed = false;
    // Why it did not commit: "no replacement", "the old version is never ready", "the new
    // version did not launch", "the new version refused", "the replacement did not commit".
    std::string Failure;
};

// The polls of Ready in each of its two waits.
constexpr int Polls = 100000;

// replacer: a Processes.Replacer; control: the server's Processes.Replaceable; launcher: a
// Processes.Launch of its program. launch makes the new version's launch call on the launch cap
// it is given (Previous the control cap, no other role) and raises the launch client's error
// when the new version refuses. An Invocation_Error of the Replacer, the bank or the launcher
// is no commit either: its message is the failure.
Outcome Hand_Over(Cap replacer, Cap control, Cap launcher,
                  const std::function<void(Cap launch_cap)>& launch);

} // namespace Vorn::Replacer_Hand_Over
