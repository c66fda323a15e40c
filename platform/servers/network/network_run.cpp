// The network stand-in's program: the generated main binds the launch call, Run makes the
// simulated network and hands its status and hosts to the launcher, Serve answers calls.
#include "platform/servers/network/network_main.hpp"

#include <memory>

#include "library/server/server.hpp"
#include "platform/servers/network/network_server.hpp"

namespace Vorn::Platform::Network {

namespace {

Vorn::Server::Server_Context context;
std::unique_ptr<Server> server;

} // namespace

void Run(Interfaces::Time::Clock::Client::Clock_Client& clock, Invocation::Cap& status,
         Invocation::Cap& remote_hosts) {
    server = std::make_unique<Server>(context, [&clock] { return clock.Monotonic(); });
    status = server->Status_Cap();
    remote_hosts = server->Root_Hosts_Cap();
}

void Serve() {
    server->Serve();
}

} // namespace Vorn::Platform::Network
