// The checkpoint module's main procedure: its caps from init, then its interface served for
// ever.
#include <exception>

#include "platform/servers/boot_module/boot_module.hpp"
#include "platform/servers/checkpoint/checkpoint_module.hpp"

namespace {

namespace Checkpoint = Vorn::Platform::Checkpoint;

Vorn::Server::Server_Context context;
Checkpoint::Checkpoints checkpoints;

} // namespace

int main() {
    try {
        Vorn::Platform::Boot_Module::Start(Checkpoint::Module_Caps);
        Checkpoint::Serve_Checkpoints(context, checkpoints);
        Vorn::Server::Start_Server(context);
    } catch (const std::exception& error) {
        Vorn::Platform::Boot_Module::Fail("checkpoint", error.what());
    }
}
