// Ystrel's program: the generated main binds the launch call and calls Run, then Serve.
#include "programs/ystrel/ystrel_main.hpp"

#include "programs/ystrel/ystrel_server.hpp"

namespace Vorn::Core::Ystrel {

void Run(std::uint32_t number, Interfaces::Common::Named::Client::Named_Client& target,
         Invocation::Cap& probe) {
    Ystrel_Server::Start(number, target.Get_Interface());
    probe = Ystrel_Server::Probe_Cap();
}

void Serve() {
    Ystrel_Server::Serve();
}

} // namespace Vorn::Core::Ystrel
