// The http stand-in's objects: the service makes schemes from a set of hosts and a resolver; a
// scheme checks a URL, resolves its host and probes the document; a readable object starts a
// reader process for each reader asked of it.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "library/interfaces/files/scheme_server.hpp"
#include "library/interfaces/network/http_server.hpp"
#include "library/interfaces/network/remote_hosts_client.hpp"
#include "library/interfaces/network/resolver_client.hpp"
#include "library/interfaces/network/service_client.hpp"
#include "library/interfaces/processes/launch_client.hpp"
#include "library/interfaces/streams/readable_server.hpp"
#include "library/server/server.hpp"

namespace Vorn::Platform::Http {

using Invocation::Cap;
namespace NI = Interfaces::Network;

// Schemes and documents (readable objects, one per URL's host, port and target) kept at most;
// past these a call that makes one is refused.
constexpr std::size_t Max_Schemes = 64;
constexpr std::size_t Max_Readables = 1024;

class Server;

class Readable_Object final : public Interfaces::Streams::Readable::Server::Readable_Interface {
  public:
    Readable_Object(Server& server, Cap service, std::string host, std::string target)
        : server_(server), service_(service), host_(std::move(host)), target_(std::move(target)) {}
    Cap Readable_Cap() override;
    Interfaces::Streams::Releasable_Reader::Client::Releasable_Reader_Client Open_Reader() override;

  private:
    Server& server_;
    Cap service_;
    std::string host_; // as the request's Host header gives it
    std::string target_;
};

class Scheme_Object final : public Interfaces::Files::Scheme::Server::Scheme_Interface {
  public:
    Scheme_Object(Server& server, Cap hosts, Cap resolver)
        : server_(server), hosts_(hosts), resolver_(resolver) {}
    Cap Scheme_Cap() override;
    Interfaces::Streams::Readable::Client::Readable_Client
    Get_Readable(std::string_view location) override;

  private:
    Server& server_;
    NI::Remote_Hosts::Client::Remote_Hosts_Client hosts_;
    NI::Resolver::Client::Resolver_Client resolver_;
};

class Http_Object final : public NI::Http::Server::Http_Interface {
  public:
    explicit Http_Object(Server& server) : server_(server) {}
    Cap Http_Cap() override;
    Interfaces::Files::Scheme::Client::Scheme_Client
    Get_Scheme(NI::Remote_Hosts::Remote_Hosts_Object& hosts,
               NI::Resolver::Resolver_Object& resolver) override;

  private:
    Server& server_;
};

class Server {
  public:
    Server(Vorn::Server::Server_Context& context, Cap reader_launch);
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    Vorn::Server::Server_Context& Context() { return context_; }
    Cap Http_Cap();
    Scheme_Object& New_Scheme(Cap hosts, Cap resolver);
    // The document's readable object, made on first use; the service cap is the object's, or
    // deleted when the document has one already.
    Readable_Object& New_Readable(Cap service, std::string key, std::string host,
                                  std::string target);
    // Starts a reader of the document; its Releasable_Reader cap.
    Cap Start_Reader(Cap service, const std::string& host, const std::string& target);
    // A cap handed on in the reply being made, deleted once it is sent.
    void Delete_After_Reply(Cap cap) { sent_.push_back(cap); }

    [[noreturn]] void Serve();

  private:
    Vorn::Server::Server_Context& context_;
    Interfaces::Processes::Launch::Client::Launch_Client reader_launch_;
    Http_Object http_;
    std::vector<std::unique_ptr<Scheme_Object>> schemes_;
    std::map<std::string, std::unique_ptr<Readable_Object>> readables_;
    std::vector<Cap> sent_;
};

// Asks the service for the target: connects, sends the request and reads the response's head.
// The status, or a refusal with the reason (the connection refused, a response that is not
// HTTP).
struct Probe_Outcome {
    int Status = 0;
    std::string Failure;
};
Probe_Outcome Probe(NI::Service::Client::Service_Client& service, const std::string& host,
                    const std::string& target);

} // namespace Vorn::Platform::Http
