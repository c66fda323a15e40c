// The resolver's queries and answers.
#include "platform/servers/resolver/resolver_server.hpp"

#include <array>
#include <stdexcept>

#include "library/interfaces/network/service_client.hpp"
#include "platform/servers/network/network_addresses.hpp"
#include "platform/servers/network/network_dns.hpp"

namespace Vorn::Platform::Resolver {

namespace {

namespace Dns = Network::Dns;

[[noreturn]] void Refuse(const std::string& reason) {
    throw std::runtime_error("resolver: " + reason);
}

// Quotes a name for a message and cuts it after 64 characters: of a name of 70, the first 64 are
// shown, followed by dots.
std::string Shown(std::string_view name) {
    return "'" + std::string(name.substr(0, 64)) + (name.size() > 64 ? "...'" : "'");
}

} // namespace

Invocation::Cap Resolver_Object::Resolver_Cap() {
    return NI::Resolver::Server::Cap_Of(context_, *this, NI::Resolver::Resolver_Interface);
}

// An address skips DNS and a name goes through Ask first. Both end in Host, so a name and its
// address share one kept cap.
NI::Host::Client::Host_Client Resolver_Object::Resolve(std::string_view name) {
    std::string address;
    if (Network::Addresses::Parse(name)) {
        address = std::string(name);
    } else {
        const auto canonical = Dns::Canonical_Name(name);
        if (!canonical)
            Refuse(Shown(name) + " is not a host name");
        address = Ask(*canonical);
    }
    return NI::Host::Client::Host_Client::To_Client(Host(address).Get_Interface());
}

// Sends one query and waits for its answer on the channel all queries share. A late answer to an
// earlier query can still arrive there, so the identifier decides which datagram counts.
std::string Resolver_Object::Ask(const std::string& name) {
    Dns::Message query;
    query.Identifier = next_identifier_++;
    query.Flags = Dns::Flag_Recursion_Desired;
    query.Questions.push_back({name, Dns::Type_A, Dns::Class_IN});
    const auto bytes = Dns::Write(query);
    if (!bytes)
        Refuse(Shown(name) + " is not a host name");
    NI::Datagram::Client::Datagram_Client& channel = Channel();
    channel.Send(*bytes);
    std::array<std::uint8_t, Dns::Max_Message> answer_bytes{};
    // Empty receives and datagrams that do not match use up tries too, so one query makes at most
    // 16 receives.
    for (int tries = 0; tries < Answer_Tries; ++tries) {
        const std::uint64_t count = channel.Receive(answer_bytes);
        if (count == 0)
            continue;
        const auto answer = Dns::Read(
            std::span(answer_bytes).first(std::min<std::size_t>(count, answer_bytes.size())));
        if (!answer || answer->Identifier != query.Identifier ||
            (answer->Flags & Dns::Flag_Response) == 0)
            continue; // not the answer to this query
        const auto rcode = answer->Flags & Dns::Rcode_Mask;
        if (rcode == Dns::Rcode_Name_Error)
            Refuse(Shown(name) + " has no address");
        if (rcode != 0)
            Refuse("the name server could not answer for " + Shown(name));
        // The first usable address wins. Records of other types are passed over, such as the CNAME
        // that comes before the address of an alias.
        for (const Dns::Resource_Record& record : answer->Answers) {
            if (record.Type != Dns::Type_A || record.Class != Dns::Class_IN)
                continue;
            if (const auto address = Dns::Address_Of(record.Data))
                return *address;
        }
        Refuse(Shown(name) + " has no address");
    }
    Refuse("no answer from the name server for " + Shown(name));
}

// Opens the channel on first use and keeps it. A refusal leaves channel_ empty, so the next query
// tries again.
NI::Datagram::Client::Datagram_Client& Resolver_Object::Channel() {
    if (channel_)
        return *channel_;
    if (status_.Name_Server_Count() < 1)
        Refuse("the network has no name server");
    const std::string server = status_.Name_Server(1);
    NI::Host::Client::Host_Client& host = Host(server);
    NI::Service::Client::Service_Client service = host.Get_Service(53);
    channel_ = std::make_unique<NI::Datagram::Client::Datagram_Client>(
        service.Open_Datagram().Get_Interface());
    // The service was needed only to open the channel, which is what is kept.
    service.Close();
    return *channel_;
}

// Fetches each address from hosts_ once. The reference stays valid because entries are never
// erased. At 256 entries a known address still resolves and only a new one is refused; the name
// server's own host takes one of the places.
NI::Host::Client::Host_Client& Resolver_Object::Host(const std::string& address) {
    const auto found = known_.find(address);
    if (found != known_.end())
        return *found->second;
    if (known_.size() >= Max_Hosts)
        Refuse("too many hosts are known");
    auto host =
        std::make_unique<NI::Host::Client::Host_Client>(hosts_.Get_Host(address).Get_Interface());
    return *known_.emplace(address, std::move(host)).first->second;
}

} // namespace Vorn::Platform::Resolver
