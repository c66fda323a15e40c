// The process builder's main procedure: its caps from init, then its builder served for ever.
#include <cstdio>
#include <exception>
#include <vector>

#include "platform/servers/boot_module/boot_module.hpp"
#include "platform/servers/process_builder/process_builder_module.hpp"

namespace {

namespace Builder = Vorn::Platform::Process_Builder;

Vorn::Server::Server_Context context;

// Starts as a boot module starts and takes the caps init put in its set, in their order.
std::vector<Vorn::Invocation::Cap> Given_Caps(int count) {
    Vorn::Platform::Boot_Module::Start();
    std::vector<Vorn::Invocation::Cap> caps;
    for (int k = 1; k <= count; ++k)
        caps.push_back(
            Vorn::Platform::Boot_Module::Given_Cap(static_cast<Vorn::Invocation::Word>(k)));
    return caps;
}

} // namespace

int main() {
    try {
        const auto caps = Given_Caps(Builder::Module_Caps);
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
