// mem's main procedure: its caps from init, then its objects served for ever.
#include <cstdio>
#include <exception>
#include <vector>

#include "platform/servers/boot_module/boot_module.hpp"
#include "platform/servers/mem/mem_module.hpp"

namespace {

namespace Mem = Vorn::Platform::Mem;

Vorn::Server::Server_Context context;

} // namespace

int main() {
    try {
        const auto caps = Vorn::Platform::Boot_Module::Start_With_Caps(Mem::Module_Caps);
        static Mem::Mem_State state(context, caps);
        Mem::Serve_Mem(state);
        Vorn::Server::Start_Server(context);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "mem: %s\n", error.what());
        return 1;
    }
}
