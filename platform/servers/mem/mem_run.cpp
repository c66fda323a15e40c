// mem's main procedure: its caps from init, then its objects served for ever.
#include <cstdio>
#include <exception>
#include <vector>

#include "platform/servers/boot_module/boot_module.hpp"
#include "platform/servers/mem/mem_module.hpp"

namespace {

namespace Mem = Vorn::Platform::Mem;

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
        const auto caps = Given_Caps(Mem::Module_Caps);
        static Mem::Mem_State state(context, caps);
        Mem::Serve_Mem(state);
        Vorn::Server::Start_Server(context);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "mem: %s\n", error.what());
        return 1;
    }
}
