// The resolver's program: the generated main binds the network's hosts and status, Run makes
// the resolver, Serve answers calls.
#include "platform/servers/resolver/resolver_main.hpp"

#include <memory>

#include "library/launch/command_line_launch.hpp"
#include "library/server/server.hpp"
#include "platform/servers/resolver/resolver_server.hpp"

namespace Vorn::Platform::Resolver {

namespace {

Vorn::Server::Server_Context context;
std::unique_ptr<Resolver_Object> resolver;

} // namespace

void Run(Interfaces::Network::Remote_Hosts::Client::Remote_Hosts_Client& hosts,
         Interfaces::Network::Status::Client::Status_Client& status, Invocation::Cap& result) {
    resolver = std::make_unique<Resolver_Object>(context, hosts, status);
    Interfaces::Network::Resolver::Server::Attach(context, *resolver);
    result = Interfaces::Network::Resolver::Server::Interface_Cap_Of(context, *resolver);
    // Started by a launcher's Launch (from the install list): the resolver is its service.
    if (Command_Line::Launch::Started_Without_Launch_Call())
        Vorn::Server::Publish_Interface(result);
}

void Serve() {
    Vorn::Server::Start_Server(context);
}

} // namespace Vorn::Platform::Resolver
