// Pelmar.Driver, the surface console's main procedure. Pelmar has no launch call: it is started
// with its caps at fixed numbers (programs/pelmar/pelmar_server.hpp), takes its create-endpoint,
// rescind and create-signal caps, reads the boot options for the serial mirror and serves for
// ever.
#include "library/console/text_console_serial.hpp"
#include "library/kernel/system_calls.hpp"
#include "library/runtime/last_chance.hpp"
#include "programs/pelmar/pelmar_server.hpp"

int main() {
    namespace Caps = Vorn::Pelmar::Server::Caps;
    try {
        Vorn::System_Calls::Use_Capabilities(Caps::Create_Endpoint, 0, Caps::Rescind,
                                             Caps::Create_Signal);
        Vorn::Text_Console::Serial::Start(Caps::Boot_Options, Caps::Serial_Data,
                                          Caps::Serial_Status);
        Vorn::Pelmar::Server::Start();
    } catch (...) {
        Vorn::Last_Chance::Unhandled();
    }
}
