// The process builder's main procedure: its caps from init, then its builder served for ever.
#include <cstdio>
#include <exception>
#include <vector>

#include "platform/servers/boot_module/boot_module.hpp"
#include "platform/servers/process_builder/process_builder_module.hpp"

namespace {

namespace Builder = Vorn::Platform::Process_Builder;

// Startup runs in a fixed order: take the module's caps, build the one Builder from three of them,
// attach and publish it, then serve. An exception on the way is printed to stderr and ends the
// program with status 1.
Vorn::Server::Server_Context context;

} // namespace

int main() {
    try {
        const auto caps = Vorn::Platform::Boot_Module::Start_With_Caps(Builder::Module_Caps);
        // Static, so that leaving the try block does not destroy the builder while context still
        // has it attached.
        static Builder::Builder builder(context,
                                        {.Image_Processes = caps[Builder::Caps::Image_Processes],
                                         .Bank = caps[Builder::Caps::Bank],
                                         .Builder_Memory = caps[Builder::Caps::Builder_Memory]});
        Builder::Serve_Builder(context, builder);
        Vorn::Server::Start_Server(context);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "process_builder: %s\n", error.what());
        return 1;
    }
}
