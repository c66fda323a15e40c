// Oskel.Driver, the VGA console's main procedure. Oskel has no launch call: it is started with
// its caps at fixed numbers (programs/oskel/oskel_server.hpp), takes its create-endpoint cap,
// reads the boot options for the serial mirror and serves for ever.
#include "library/console/text_console_serial.hpp"
#include "library/kernel/system_calls.hpp"
#include "library/runtime/last_chance.hpp"
#include "programs/oskel/oskel_server.hpp"

int main() {
    namespace Caps = Vorn::Oskel::Server::Caps;
    try {
        Vorn::System_Calls::Use_Capabilities(Caps::Create_Endpoint, 0, 0, 0);
        Vorn::Text_Console::Serial::Start(Caps::Boot_Options, Caps::Serial_Data,
                                          Caps::Serial_Status);
        Vorn::Oskel::Server::Start();
    } catch (...) {
        Vorn::Last_Chance::Unhandled();
    }
}
