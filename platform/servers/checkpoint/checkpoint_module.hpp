// The checkpoint module: the checkpoint interface that init asks before it restarts the machine
// (and hands Lurret as Take_Checkpoint). Invoked as it is, it answers one word: 1 only once the
// kernel has taken or confirmed a checkpoint, else 0.
//
// This kernel takes no checkpoints yet (the checkpoint and its log entries come with their own
// issue), so no checkpoint is ever confirmed and the answer is 0: init then says it has no
// checkpoint and exits instead of restarting into a system that was never saved.
//
// The caps init gives, in order: console 1, the timer's wait interface, kernel caps 14 and 15,
// mem's checkpoint memory, the page log's writer, the store's checkpoint view, kernel cap 35,
// the page log's status, kernel cap 29 (create-signal), mem's heap and heap bounds at index 15.
#pragma once

#include "library/kernel/invocation.hpp"
#include "library/server/server.hpp"

namespace Vorn::Platform::Checkpoint {

constexpr int Module_Caps = 12;

// Whether a checkpoint has been taken or confirmed since the module started.
class Checkpoints {
  public:
    bool Confirmed() const { return confirmed_; }

  private:
    bool confirmed_ = false; // set only by a checkpoint the kernel reports
};

// Registers and publishes the checkpoint interface over the state.
void Serve_Checkpoints(Server::Server_Context& context, const Checkpoints& checkpoints);

} // namespace Vorn::Platform::Checkpoint
