// The checkpoint module: the checkpoint interface that init asks before it restarts the machine
// (and hands Lurret as Take_Checkpoint). Each call takes a checkpoint: the kernel takes it
// (kernel cap 14), its pages go into a new entry of the page log, and once the log has the
// entry on the disk the kernel is told (kernel cap 35); the answer is one word, 1 once that is
// done, else 0 (the failure is said on the console, and the kernel keeps taking checkpoints
// against the last entry that is on the disk). A module not given those caps answers 0 quietly.
//
// The caps init gives, in order: console 1, the timer's wait interface, kernel caps 14 and 15,
// mem's checkpoint memory, the page log's writer, the store's checkpoint view, kernel cap 35,
// the page log's status, kernel cap 29 (create-signal), mem's heap and heap bounds at index 15.
// The host's kernel writes the memory and storage tables of a checkpoint itself, so mem's and
// the store's views are not called.
#pragma once

#include <cstdint>
#include <string>

#include "library/kernel/invocation.hpp"
#include "library/server/server.hpp"
#include "platform/servers/page_log/checkpoint_writer.hpp"

namespace Vorn::Platform::Checkpoint {

constexpr int Module_Caps = 12;

// The positions of the caps a checkpoint needs in the module's cap set.
constexpr Invocation::Word Console_Position = 1, Take_Position = 3, Pages_Position = 4,
                           Log_Writer_Position = 6, Done_Position = 8, Log_Status_Position = 9;

// The checkpoints taken since the module started.
class Checkpoints {
  public:
    Checkpoints() = default;
    explicit Checkpoints(const Page_Log::Checkpoint_Writer::Caps& caps) : caps_(caps) {}

    // Takes a checkpoint and writes it; true once it is on the disk and the kernel knows it.
    // Failure() says why the last one is not.
    bool Take();
    // Whether a checkpoint has been taken since the module started.
    bool Confirmed() const { return confirmed_; }
    // Whether the module was given every cap a checkpoint needs.
    bool Can_Take() const {
        return caps_.Take != 0 && caps_.Pages != 0 && caps_.Done != 0 && caps_.Log_Writer != 0 &&
               caps_.Log_Status != 0;
    }
    const std::string& Failure() const { return failure_; }

  private:
    Page_Log::Checkpoint_Writer::Caps caps_{};
    bool confirmed_ = false;
    std::string failure_{};
};

// Registers and publishes the checkpoint interface over the state; a failed checkpoint is said
// on the console (its Streams.Writer cap, 0 for none).
void Serve_Checkpoints(Server::Server_Context& context, Checkpoints& checkpoints,
                       Invocation::Cap console);

} // namespace Vorn::Platform::Checkpoint
