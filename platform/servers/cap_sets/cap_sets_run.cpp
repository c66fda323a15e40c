// The program's side of the cap-set server: the generated main binds the launch call, Run makes
// the constructor, and once the launcher has it, Serve answers calls until the process ends.
#include "platform/servers/cap_sets/cap_sets_main.hpp"

#include "library/launch/command_line_launch.hpp"
#include "library/server/server.hpp"
#include "platform/servers/cap_sets/cap_sets.hpp"

namespace Vorn::Platform::Cap_Sets {

namespace {

Vorn::Server::Server_Context context;
Service service(context);

} // namespace

void Run(Invocation::Cap& constructor) {
    service.Start();
    constructor = service.Interface_Cap();
    // Started by a launcher's Launch (from the install list): the constructor is its service.
    if (Command_Line::Launch::Started_Without_Launch_Call())
        Vorn::Server::Publish_Interface(constructor);
}

void Serve() {
    Vorn::Server::Start_Server(context);
}

} // namespace Vorn::Platform::Cap_Sets
