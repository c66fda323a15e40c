// The network stand-in's served objects over the simulated network: the status, the sets of
// remote hosts (the whole network, or one narrowed to prefixes), hosts with their echo and
// services, and the connections and datagram endpoints opened through them.
//
// Every call is outside input: texts that are not addresses, prefixes longer than 32, port 0
// or above 65535 are refused with an error reply. An echo to a host that never answers is held
// until its limit (milliseconds of the clock) has passed, then refused; a read of a connection
// with nothing to read is held until bytes come or the connection ends.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "library/interfaces/network/connection_server.hpp"
#include "library/interfaces/network/datagram_server.hpp"
#include "library/interfaces/network/host_server.hpp"
#include "library/interfaces/network/remote_hosts_server.hpp"
#include "library/interfaces/network/service_server.hpp"
#include "library/interfaces/network/stack_server.hpp"
#include "library/interfaces/network/status_server.hpp"
#include "library/server/server.hpp"
#include "platform/servers/network/network_model.hpp"

namespace Vorn::Platform::Network {

using Invocation::Cap;
using Vorn::Server::Server_Context;
namespace NI = Interfaces::Network;

// Objects of each kind the server keeps at most; past these a call that makes one is refused.
constexpr std::size_t Max_Hosts = 1024;
constexpr std::size_t Max_Services = 4096;
constexpr std::size_t Max_Host_Sets = 1024;
constexpr std::size_t Max_Open = 256; // connections and datagram endpoints not released

// The time source of the server: the monotonic time in nanoseconds.
using Clock_Procedure = std::function<std::uint64_t()>;

class Server;

class Host_Object final : public NI::Host::Server::Host_Interface {
  public:
    Host_Object(Server& server, Model::Address address) : server_(server), address_(address) {}
    Cap Host_Cap() override;
    std::string Address() override;
    NI::Service::Client::Service_Client Get_Service(std::int32_t port) override;
    std::int32_t Echo(std::int32_t limit) override;

  private:
    Server& server_;
    Model::Address address_;
};

class Service_Object final : public NI::Service::Server::Service_Interface {
  public:
    Service_Object(Server& server, Model::Address address, std::uint16_t port)
        : server_(server), address_(address), port_(port) {}
    Cap Service_Cap() override;
    NI::Connection::Client::Connection_Client Connect() override;
    NI::Datagram::Client::Datagram_Client Open_Datagram() override;

  private:
    Server& server_;
    Model::Address address_;
    std::uint16_t port_;
};

class Connection_Object final : public NI::Connection::Server::Connection_Interface {
  public:
    Connection_Object(Server& server, Model::Listener listener)
        : server_(server), connection_(listener) {}
    Cap Reader_Cap() override;
    Cap Writer_Cap() override;
    Cap Stream_Cap() override;
    Cap Resource_Cap() override;
    Cap Connection_Cap() override;
    std::uint64_t Read(std::span<std::uint8_t> data) override;
    void Write(std::span<const std::uint8_t> data) override;
    void Release() override;
    bool Released() const { return connection_.Released(); }

  private:
    Server& server_;
    Model::Connection connection_;
};

class Datagram_Object final : public NI::Datagram::Server::Datagram_Interface {
  public:
    Datagram_Object(Server& server, Model::Address address, std::uint16_t port)
        : server_(server), endpoint_(address, port) {}
    ~Datagram_Object() override;
    Cap Resource_Cap() override;
    Cap Datagram_Cap() override;
    void Release() override;
    void Send(std::span<const std::uint8_t> data) override;
    std::uint64_t Receive(std::span<std::uint8_t> data) override;
    void Notify(Cap item) override;
    bool Released() const { return endpoint_.Released(); }

  private:
    Server& server_;
    Model::Datagram_Endpoint endpoint_;
    Cap signal_ = 0;
};

// A set of remote hosts: the addresses inside every one of its prefixes (none: all of them).
class Host_Set_Object final : public NI::Remote_Hosts::Server::Remote_Hosts_Interface {
  public:
    using Prefixes = std::vector<std::pair<Model::Address, unsigned>>;
    Host_Set_Object(Server& server, Prefixes prefixes)
        : server_(server), prefixes_(std::move(prefixes)) {}
    Cap Remote_Hosts_Cap() override;
    NI::Host::Client::Host_Client Get_Host(std::string_view address) override;
    NI::Remote_Hosts::Client::Remote_Hosts_Client Restrict(std::string_view address,
                                                           std::int32_t prefix_length) override;

  private:
    Server& server_;
    Prefixes prefixes_;
};

class Status_Object final : public NI::Status::Server::Status_Interface {
  public:
    explicit Status_Object(Server& server) : server_(server) {}
    Cap Status_Cap() override;
    std::string Local_Address() override;
    std::int32_t Prefix_Length() override;
    std::string Gateway() override;
    std::int32_t Name_Server_Count() override;
    std::string Name_Server(std::int32_t index) override;

  private:
    Server& server_;
};

// The whole stack in one object, for a launcher that asks for its interfaces by number: the
// remote hosts of the whole network, the local machine as a host, the name, the status.
class Stack_Object final : public NI::Stack::Server::Stack_Interface {
  public:
    explicit Stack_Object(Server& server) : server_(server) {}
    Cap Remote_Hosts_Cap() override;
    Cap Host_Cap() override;
    Cap Named_Cap() override;
    Cap Status_Cap() override;
    Cap Stack_Cap() override;
    NI::Host::Client::Host_Client Get_Host(std::string_view address) override;
    NI::Remote_Hosts::Client::Remote_Hosts_Client Restrict(std::string_view address,
                                                           std::int32_t prefix_length) override;
    std::string Address() override;
    NI::Service::Client::Service_Client Get_Service(std::int32_t port) override;
    std::int32_t Echo(std::int32_t limit) override;
    std::string Name() override;
    std::string Local_Address() override;
    std::int32_t Prefix_Length() override;
    std::string Gateway() override;
    std::int32_t Name_Server_Count() override;
    std::string Name_Server(std::int32_t index) override;

  private:
    Server& server_;
};

class Server {
  public:
    Server(Server_Context& context, Clock_Procedure clock);
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    Server_Context& Context() { return context_; }
    std::uint64_t Now() const { return clock_(); }
    bool Address_Configured() const { return Now() - started_ >= Model::Address_Delay; }

    Cap Status_Cap();
    Cap Root_Hosts_Cap();
    Cap Stack_Cap();
    Status_Object& Status() { return status_; }
    Host_Set_Object& Root_Hosts() { return Host_Set({}); }

    Host_Object& Host(Model::Address address);
    Service_Object& Service(Model::Address address, std::uint16_t port);
    Host_Set_Object& Host_Set(Host_Set_Object::Prefixes prefixes);
    Connection_Object& Open_Connection(Model::Listener listener);
    Datagram_Object& Open_Datagram(Model::Address address, std::uint16_t port);

    // An echo to a host that does not answer: held until the deadline, then refused.
    void Hold_Echo(std::uint64_t deadline);
    // The held reads of connections whose state changed are run again after the current call.
    void Wake_Reads(const Connection_Object& connection);

    // Serves for ever: calls, echo deadlines, reads woken, released objects freed.
    [[noreturn]] void Serve();

  private:
    void Expire_Echoes();
    void Run_Woken_Reads();
    void Free_Released();

    Server_Context& context_;
    Clock_Procedure clock_;
    std::uint64_t started_;
    Status_Object status_;
    Stack_Object stack_;
    std::map<Model::Address, std::unique_ptr<Host_Object>> hosts_;
    std::map<std::pair<Model::Address, std::uint16_t>, std::unique_ptr<Service_Object>> services_;
    std::map<Host_Set_Object::Prefixes, std::unique_ptr<Host_Set_Object>> host_sets_;
    std::vector<std::unique_ptr<Connection_Object>> connections_;
    std::vector<std::unique_ptr<Datagram_Object>> datagrams_;
    // Held echoes: the arrival number of the held call, and when it is refused.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> echoes_;
    std::vector<Vorn::Server::Identifier> woken_;
};

} // namespace Vorn::Platform::Network
