// The network stand-in's program: the generated main binds the launch call, Run makes the
// simulated network and hands its status and hosts to the launcher, Serve answers calls.
#include "platform/servers/network/network_main.hpp"

#include <algorithm>
#include <memory>
#include <optional>

#include "library/launch/command_line_launch.hpp"
#include "library/server/server.hpp"
#include "platform/servers/clock/clock_ticks.hpp"
#include "platform/servers/network/network_server.hpp"

namespace Vorn::Platform::Network {

namespace {

Vorn::Server::Server_Context context;
std::unique_ptr<Server> server;

// The kernel's time through its ticks cap, never going back; 0 while the cap does not answer.
std::uint64_t Kernel_Time(Invocation::Cap ticks) {
    static std::uint64_t last = 0;
    if (const std::optional<std::uint64_t> now = Clock_Ticks::Read(ticks))
        last = std::max(last, *now);
    return last;
}

} // namespace

void Run(Interfaces::Time::Clock::Client::Clock_Client& clock, Invocation::Cap& status,
         Invocation::Cap& remote_hosts) {
    if (Command_Line::Launch::Started_Without_Launch_Call()) {
        // Started by a launcher's Launch (from the install list, as a driver): the clock's cap
        // is the kernel's ticks, and the service published is the whole stack.
        const Invocation::Cap ticks = clock.Get_Interface();
        server = std::make_unique<Server>(context, [ticks] { return Kernel_Time(ticks); });
        Vorn::Server::Publish_Interface(server->Stack_Cap());
    } else {
        server = std::make_unique<Server>(context, [&clock] { return clock.Monotonic(); });
    }
    status = server->Status_Cap();
    remote_hosts = server->Root_Hosts_Cap();
}

void Serve() {
    server->Serve();
}

} // namespace Vorn::Platform::Network
