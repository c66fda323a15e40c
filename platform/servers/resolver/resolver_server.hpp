// The resolver: names to hosts through DNS queries to the network's first name server.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "library/interfaces/network/datagram_client.hpp"
#include "library/interfaces/network/host_client.hpp"
#include "library/interfaces/network/remote_hosts_client.hpp"
#include "library/interfaces/network/resolver_server.hpp"
#include "library/interfaces/network/status_client.hpp"
#include "library/server/server.hpp"

namespace Vorn::Platform::Resolver {

namespace NI = Interfaces::Network;

// Hosts the resolver keeps a cap of, by address; a name that resolves to one more is refused.
constexpr std::size_t Max_Hosts = 256;
// Receives of the answer before the query counts as unanswered.
constexpr int Answer_Tries = 16;

class Resolver_Object final : public NI::Resolver::Server::Resolver_Interface {
  public:
    Resolver_Object(Vorn::Server::Server_Context& context,
                    NI::Remote_Hosts::Remote_Hosts_Object& hosts, NI::Status::Status_Object& status)
        : context_(context), hosts_(hosts), status_(status) {}

    Invocation::Cap Resolver_Cap() override;
    NI::Host::Client::Host_Client Resolve(std::string_view name) override;

  private:
    // The address the name server gives the name; refused when it has none.
    std::string Ask(const std::string& name);
    NI::Datagram::Client::Datagram_Client& Channel();
    NI::Host::Client::Host_Client& Host(const std::string& address);

    Vorn::Server::Server_Context& context_;
    NI::Remote_Hosts::Remote_Hosts_Object& hosts_;
    NI::Status::Status_Object& status_;
    std::map<std::string, std::unique_ptr<NI::Host::Client::Host_Client>> known_;
    std::unique_ptr<NI::Datagram::Client::Datagram_Client> channel_;
    std::uint16_t next_identifier_ = 1;
};

} // namespace Vorn::Platform::Resolver
