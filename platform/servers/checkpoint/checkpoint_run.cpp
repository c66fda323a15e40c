// The checkpoint module's main procedure: its caps from init, then its interface served for
// ever.
#include <cstdio>
#include <exception>
#include <vector>

#include "platform/servers/boot_module/boot_module.hpp"
#include "platform/servers/checkpoint/checkpoint_module.hpp"

namespace {

namespace Checkpoint = Vorn::Platform::Checkpoint;

// Starts the checkpoint module: fetches its caps, builds the checkpoint state from them, registers
// the interface and then serves, with an exception on the way ending the process with code 1.
Vorn::Server::Server_Context context;

} // namespace

int main() {
    try {
        const std::vector<Vorn::Invocation::Cap> caps =
            Vorn::Platform::Boot_Module::Start_With_Caps(Checkpoint::Module_Caps);
        // Positions count from 1 and the vector from 0: Take_Position, 3, reads caps[2].
        const auto at = [&](Vorn::Invocation::Word position) { return caps[position - 1]; };
        // Serve_Checkpoints keeps a pointer to this object, so it must outlive the call.
        static Checkpoint::Checkpoints checkpoints(
            {at(Checkpoint::Take_Position), at(Checkpoint::Pages_Position),
             at(Checkpoint::Done_Position), at(Checkpoint::Log_Writer_Position),
             at(Checkpoint::Log_Status_Position)});
        Checkpoint::Serve_Checkpoints(context, checkpoints, at(Checkpoint::Console_Position));
        Vorn::Server::Start_Server(context);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "checkpoint: %s\n", error.what());
        return 1;
    }
}
