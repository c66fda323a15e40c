// Lurret's program: the generated main binds the launch call, Run starts the probe, Serve serves.
#include "programs/lurret/lurret_main.hpp"

#include "programs/lurret/lurret_server.hpp"

namespace Vorn::Core::Lurret {

void Run(std::uint32_t pages, Interfaces::Caps::Cap::Client::Cap_Client& checkpoint,
         Interfaces::Streams::Writer::Client::Writer_Client& target, Invocation::Cap& writer,
         Invocation::Cap& probe) {
    Lurret_Server::Start(pages, checkpoint.Get_Interface(), target.Get_Interface());
    writer = Lurret_Server::Writer_Cap();
    probe = Lurret_Server::Probe_Cap();
}

void Serve() {
    Lurret_Server::Serve();
}

} // namespace Vorn::Core::Lurret
