// The command registry's main procedure: started from its image with its caps by number, it
// publishes itself and serves for ever.
#include <array>
#include <cstdint>

#include "library/kernel/system_calls.hpp"
#include "library/runtime/last_chance.hpp"
#include "platform/servers/command_registry/command_registry.hpp"

namespace {

namespace Registry = Vorn::Platform::Command_Registry;

std::array<std::uint8_t, Vorn::System_Calls::Invoke_Buffer_Size> invoke_buffer{};
Vorn::Server::Server_Context context;

} // namespace

int main() {
    try {
        Vorn::System_Calls::Use_Buffer(invoke_buffer.data(), invoke_buffer.size());
        Vorn::System_Calls::Use_Capabilities(Registry::Caps::Create_Endpoint, 0, 0, 0);
        static Registry::Registry registry(context);
        Registry::Serve_Registry(context, registry);
        Vorn::Server::Start_Server(context);
    } catch (...) {
        Vorn::Last_Chance::Unhandled();
    }
}
