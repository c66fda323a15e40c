// mem's main procedure: its caps from init, then its objects served for ever.
#include <cstdio>
#include <exception>
#include <vector>

#include "library/kernel/system_calls.hpp"
#include "platform/servers/boot_module/boot_module.hpp"
#include "platform/servers/mem/mem_module.hpp"

namespace {

namespace Mem = Vorn::Platform::Mem;

Vorn::Server::Server_Context context;
// Larger than a boot module's own, for restore's runs of pages.
alignas(16) std::uint8_t invoke_buffer[Mem::Buffer_Size];

} // namespace

int main() {
    try {
        const auto caps = Vorn::Platform::Boot_Module::Start_With_Caps(Mem::Module_Caps);
        Vorn::System_Calls::Use_Buffer(invoke_buffer, sizeof invoke_buffer);
        static Mem::Mem_State state(context, caps);
        Mem::Serve_Mem(state);
        Vorn::Server::Start_Server(context);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "mem: %s\n", error.what());
        return 1;
    }
}
