// exec's main procedure: started from its image with its caps by number, it publishes itself
// and serves for ever.
#include <array>
#include <cstdint>

#include "library/kernel/system_calls.hpp"
#include "library/runtime/last_chance.hpp"
#include "platform/servers/exec/exec_server.hpp"

namespace {

namespace Exec = Vorn::Platform::Exec;

// Large enough for the image pieces of Read_Size bytes that exec reads, as a boot module's is.
std::array<std::uint8_t, Exec::Read_Size + Vorn::System_Calls::Invoke_Buffer_Size> invoke_buffer{};
Vorn::Server::Server_Context context;

} // namespace

int main() {
    try {
        Vorn::System_Calls::Use_Buffer(invoke_buffer.data(), invoke_buffer.size());
        Vorn::System_Calls::Use_Capabilities(Exec::Caps::Create_Endpoint, 0, 0, 0);
        static Exec::Exec_Service exec(context, Exec::Caps::Console);
        Exec::Serve_Exec(context, exec);
        Vorn::Server::Start_Server(context);
    } catch (...) {
        Vorn::Last_Chance::Unhandled();
    }
}
