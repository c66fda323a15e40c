// Fennow's side of its generated main: the main has bound the create-endpoint and clock roles
// and set the clock client up; Run starts the two objects and gives their caps as the launch
// results, and Serve is the server loop, run once the launcher has them.
#include "programs/fennow/fennow_main.hpp"

#include "programs/fennow/fennow_server.hpp"

namespace Vorn::Core::Fennow {

void Run(Interfaces::Time::Clock::Client::Clock_Client& Clock_Service, Invocation::Cap& Served,
         Invocation::Cap& Null_Directory) {
    const Fennow_Server::Served_Caps served = Fennow_Server::Start(Clock_Service.Clock_Cap());
    Served = served.Stream;
    Null_Directory = served.Directory;
}

void Serve() {
    Fennow_Server::Run();
}

} // namespace Vorn::Core::Fennow
