// Fennow's side of its generated main: the main has bound the create-endpoint and clock roles
// and set the clock client up; Run starts the two objects and gives their caps as the launch
// results, and Serve is the server loop, run once the launcher has them.
#include "programs/fennow/fennow_main.hpp"

#include "library/kernel/system_calls.hpp"
#include "library/runtime/last_chance.hpp"
#include "programs/fennow/fennow_server.hpp"

namespace Vorn::Core::Fennow {

void Run(Interfaces::Time::Clock::Client::Clock_Client& Clock_Service, Invocation::Cap& Served,
         Invocation::Cap& Null_Directory) {
    // Without endpoints there is nothing to serve: a launch without the role is refused
    // rather than answered with caps that reach nothing.
    if (System_Calls::Create_Endpoint_Capability() == 0)
        throw Last_Chance::Failed("fennow: no Caps.Create_Endpoint role, so nothing can be served");
    const Fennow_Server::Served_Caps served = Fennow_Server::Start(Clock_Service.Clock_Cap());
    Served = served.Stream;
    Null_Directory = served.Directory;
}

void Serve() {
    Fennow_Server::Run();
}

} // namespace Vorn::Core::Fennow
