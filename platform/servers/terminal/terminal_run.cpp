// The terminal stand-in's program: the generated main binds the launch call, Run attaches the
// terminal of the inherited standard input and output and gives its cap as the result, and
// Serve answers its calls once the launcher has it.
#include "platform/servers/terminal/terminal_main.hpp"

#include <unistd.h>

#include "library/interfaces/screens/terminal_server.hpp"
#include "library/server/server.hpp"
#include "platform/servers/terminal/host_terminals_console.hpp"
#include "platform/servers/terminal/host_terminals_device.hpp"

namespace Vorn::Platform::Host_Terminal {

namespace {

Vorn::Server::Server_Context context;

} // namespace

void Run(Vorn::Invocation::Cap& Served) {
    static Host_Terminals::Device::Host_Device device(STDIN_FILENO, STDOUT_FILENO);
    static Host_Terminals::Console console(context, device);
    Vorn::Interfaces::Screens::Terminal::Server::Attach(context, console);
    Served = Vorn::Interfaces::Screens::Terminal::Server::Interface_Cap_Of(context, console);
}

void Serve() {
    Vorn::Server::Start_Server(context);
}

} // namespace Vorn::Platform::Host_Terminal
