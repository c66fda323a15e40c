// The http scheme: URLs to documents of the network's hosts.
#include "platform/servers/http/http_server.hpp"

#include <array>
#include <stdexcept>

#include "library/interfaces/network/connection_client.hpp"
#include "library/interfaces/network/host_client.hpp"
#include "library/interfaces/objects.hpp"
#include "library/kernel/system_calls.hpp"
#include "library/kernel/system_calls_own_bank.hpp"
#include "library/launch/command_line_launch_client.hpp"
#include "platform/servers/http/http_messages.hpp"
#include "platform/servers/http/http_urls.hpp"
#include "platform/servers/network/network_addresses.hpp"

namespace Vorn::Platform::Http {

namespace {

namespace SC = System_Calls;
namespace LC = Command_Line::Launch_Client;
namespace Streams = Interfaces::Streams;

// Refusals travel as exceptions, and noreturn lets callers carry on without an else: once
// Get_Readable has called this for a bad URL, the code after it takes the URL as parsed.
[[noreturn]] void Refuse(const std::string& reason) {
    throw std::runtime_error("http: " + reason);
}

// Quotes caller text for a message and bounds its length: 80 bytes appear whole, while 81 appear
// as the first 80 followed by "...".
std::string Shown(std::string_view text) {
    return "'" + std::string(text.substr(0, 80)) + (text.size() > 80 ? "...'" : "'");
}

} // namespace

// Spends one connection on learning the status alone. The body is left unread, because the reader
// process later fetches the document again over a connection of its own.
Probe_Outcome Probe(NI::Service::Client::Service_Client& service, const std::string& host,
                    const std::string& target) {
    Probe_Outcome outcome;
    NI::Connection::Client::Connection_Client connection = service.Connect();
    const std::string request = Messages::Get_Request(host, target);
    connection.Write(
        std::span(reinterpret_cast<const std::uint8_t*>(request.data()), request.size()));
    Messages::Response_Reader response;
    std::vector<std::uint8_t> body; // the probe reads only the head
    std::array<std::uint8_t, 4096> buffer{};
    while (response.Current() == Messages::Response_Reader::State::Head) {
        const std::uint64_t count = connection.Read(buffer);
        if (count == 0) {
            // Finish turns a head that never ended into Failed with a reason, so an early close is
            // reported as a failure and not as status 0.
            response.Finish();
            break;
        }
        // The count is clamped because first() with more than the buffer's size is undefined.
        response.Feed(std::span(buffer).first(std::min<std::size_t>(count, buffer.size())), body);
    }
    connection.Release_And_Close();
    if (response.Current() == Messages::Response_Reader::State::Failed)
        outcome.Failure = response.Reason();
    else
        outcome.Status = response.Status();
    return outcome;
}

// Readable objects -----------------------------------------------------------------------------

Cap Readable_Object::Readable_Cap() {
    return Streams::Readable::Server::Cap_Of(server_.Context(), *this,
                                             Streams::Readable::Readable_Interface);
}

Streams::Releasable_Reader::Client::Releasable_Reader_Client Readable_Object::Open_Reader() {
    // Each call starts another reader process with its own connection, so readers of one document
    // share no position.
    const Cap reader = server_.Start_Reader(service_, host_, target_);
    // The cap must outlive this method, since the reply still has to carry it; Serve deletes it
    // after the message is handled.
    server_.Delete_After_Reply(reader);
    return Streams::Releasable_Reader::Client::Releasable_Reader_Client::To_Client(reader);
}

// Schemes --------------------------------------------------------------------------------------

Cap Scheme_Object::Scheme_Cap() {
    return Interfaces::Files::Scheme::Server::Cap_Of(server_.Context(), *this,
                                                     Interfaces::Files::Scheme::Scheme_Interface);
}

// Parses the URL, finds the host, probes the document once and only then makes or finds its
// readable object, so a bad URL, an unreachable host or a missing document is refused here and not
// at the first read.
Streams::Readable::Client::Readable_Client
Scheme_Object::Get_Readable(std::string_view location_text) {
    // The text lies in the invoke buffer, which the calls to the network overwrite.
    const std::string location(location_text);
    const auto parsed = Urls::Parse(location);
    if (const auto* refusal = std::get_if<Urls::Refusal>(&parsed))
        Refuse(Shown(location) + ": " + refusal->Reason);
    const Urls::Url& url = std::get<Urls::Url>(parsed);
    try {
        // A host that parses as an address is looked up directly; anything else is taken as a name
        // and goes to the resolver.
        NI::Host::Client::Host_Client host = Network::Addresses::Parse(url.Host)
                                                 ? hosts_.Get_Host(url.Host)
                                                 : resolver_.Resolve(url.Host);
        NI::Service::Client::Service_Client service = host.Get_Service(url.Port);
        // Read before the host is closed, as the key below needs it.
        const std::string address = host.Address();
        host.Close();
        // The default port is left out of the Host header: host "h" gives "h" on port 80 and
        // "h:8080" on port 8080.
        const std::string host_header =
            url.Port == 80 ? url.Host : url.Host + ":" + std::to_string(url.Port);
        Probe_Outcome probe;
        // The inner handler tells a refused connection from an unreachable host. Refuse throws a
        // runtime_error, which the outer handler for Invocation_Error does not take, so the
        // message is not wrapped twice.
        try {
            probe = Probe(service, host_header, url.Target);
        } catch (const Interfaces::Objects::Invocation_Error&) {
            service.Close();
            Refuse(Shown(location) + ": the connection was refused");
        }
        // Only 200 is accepted. Redirects are not followed: a 301 is refused with "the server
        // answered 301".
        if (!probe.Failure.empty() || probe.Status != 200) {
            service.Close();
            Refuse(Shown(location) + ": " +
                   (probe.Failure.empty() ? "the server answered " + std::to_string(probe.Status)
                                          : probe.Failure));
        }
        const std::string key =
            address + ":" + std::to_string(url.Port) + " " + host_header + " " + url.Target;
        // The service cap passes to New_Readable, which keeps or deletes it on every path, so it
        // is not closed here as it is on the refusals above.
        Readable_Object& readable =
            server_.New_Readable(service.Get_Interface(), key, host_header, url.Target);
        return Streams::Readable::Client::Readable_Client::To_Client(readable.Readable_Cap());
    } catch (const Interfaces::Objects::Invocation_Error& failure) {
        Refuse(Shown(location) + ": " + url.Host + " cannot be reached (" + failure.what() + ")");
    }
}

// The service ----------------------------------------------------------------------------------

Cap Http_Object::Http_Cap() {
    return NI::Http::Server::Cap_Of(server_.Context(), *this, NI::Http::Http_Interface);
}

Interfaces::Files::Scheme::Client::Scheme_Client
Http_Object::Get_Scheme(NI::Remote_Hosts::Remote_Hosts_Object& hosts,
                        NI::Resolver::Resolver_Object& resolver) {
    // New_Scheme takes over both caps, also when it refuses.
    Scheme_Object& scheme = server_.New_Scheme(hosts.Remote_Hosts_Cap(), resolver.Resolver_Cap());
    return Interfaces::Files::Scheme::Client::Scheme_Client::To_Client(scheme.Scheme_Cap());
}

Server::Server(Vorn::Server::Server_Context& context, Cap reader_launch)
    : context_(context), reader_launch_(reader_launch), http_(*this) {
    NI::Http::Server::Attach(context_, http_);
}

Cap Server::Http_Cap() {
    return NI::Http::Server::Interface_Cap_Of(context_, http_);
}

Scheme_Object& Server::New_Scheme(Cap hosts, Cap resolver) {
    // Nothing removes a scheme from the list, so this bounds the schemes made over the server's
    // whole life: the 65th call is refused, and its two caps are deleted because no scheme will
    // own them.
    if (schemes_.size() >= Max_Schemes) {
        SC::Delete_Cap(hosts);
        SC::Delete_Cap(resolver);
        Refuse("too many schemes are in use");
    }
    // Held by pointer so that the object keeps its address when the vector grows; the attachment
    // and the returned reference both depend on that.
    schemes_.push_back(std::make_unique<Scheme_Object>(*this, hosts, resolver));
    Interfaces::Files::Scheme::Server::Attach(context_, *schemes_.back());
    return *schemes_.back();
}

Readable_Object& Server::New_Readable(Cap service, std::string key, std::string host,
                                      std::string target) {
    // Readable objects cannot be detached (the interface has no release), so one object serves
    // each document for the life of the server.
    const auto found = readables_.find(key);
    if (found != readables_.end()) {
        SC::Delete_Cap(service);
        return *found->second;
    }
    if (readables_.size() >= Max_Readables) {
        SC::Delete_Cap(service);
        Refuse("too many documents are in use");
    }
    auto readable =
        std::make_unique<Readable_Object>(*this, service, std::move(host), std::move(target));
    Streams::Readable::Server::Attach(context_, *readable);
    return *readables_.emplace(std::move(key), std::move(readable)).first->second;
}

// The service cap is lent, not given: the readable object keeps it for the readers it starts
// later, so no path here deletes it.
Cap Server::Start_Reader(Cap service, const std::string& host, const std::string& target) {
    if (reader_launch_.Get_Interface() == 0)
        Refuse("there is no reader program to start");
    LC::Launch_Request request;
    const Cap launch = reader_launch_.Launch_Command(SC::Own_Bank::Cap());
    LC::Start(request, launch);
    LC::Add_Cap(request, "Caps.Create_Endpoint", SC::Create_Endpoint_Capability());
    LC::Add_Cap(request, "Network.Service", service);
    // This is the Host header's text, with the port when it is not 80, and the reader sends it as
    // it stands.
    LC::Add_String(request, "Host", host);
    LC::Add_String(request, "Target", target);
    try {
        LC::Launch(request);
    } catch (...) {
        // The launch cap belongs to this call alone and is deleted whether the launch succeeds or
        // throws.
        SC::Delete_Cap(launch);
        throw;
    }
    SC::Delete_Cap(launch);
    const Cap reader = LC::Result_Cap(request, 0);
    if (reader == 0)
        Refuse("the reader gave no stream");
    return reader;
}

void Server::Serve() {
    for (;;) {
        Vorn::Server::Receive_Message(context_);
        // Runs between messages, when the reply that carried these caps is done with. Clearing the
        // list afterwards keeps a cap from being deleted twice.
        for (const Cap cap : sent_)
            SC::Delete_Cap(cap);
        sent_.clear();
    }
}

} // namespace Vorn::Platform::Http
