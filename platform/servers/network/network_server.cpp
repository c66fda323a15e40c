// The network stand-in's objects and its serving loop.
#include "platform/servers/network/network_server.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>

#include "library/kernel/system_calls.hpp"

namespace Vorn::Platform::Network {

namespace {

namespace SC = System_Calls;
using Invocation::Error_Kind;
using Invocation::Invocation_Record;

// Echo limits arrive in milliseconds while the clock counts nanoseconds, so a limit of 300 becomes
// 300,000,000.
constexpr std::uint64_t Ns_Per_Ms = 1'000'000;

// Ends the current call by throwing, so nothing after it in the calling method runs. A method that
// has already changed state must undo it first, as Host does with its empty slot and Notify with
// the cap it was handed.
[[noreturn]] void Refuse(const std::string& reason) {
    throw std::runtime_error("network: " + reason);
}

// Turns a caller's text into an address, or ends the call with an error when Parse gives none. The
// error quotes at most the first 64 characters, so the length of the input does not decide the
// length of the message.
Model::Address Address_Or_Refuse(std::string_view text) {
    const auto address = Addresses::Parse(text);
    if (!address)
        Refuse("'" + std::string(text.substr(0, 64)) + "' is not an address");
    return *address;
}

} // namespace

// Hosts --------------------------------------------------------------------------------------

Cap Host_Object::Host_Cap() {
    return NI::Host::Server::Cap_Of(server_.Context(), *this, NI::Host::Host_Interface);
}

std::string Host_Object::Address() {
    return Addresses::Image(address_);
}

NI::Service::Client::Service_Client Host_Object::Get_Service(std::int32_t port) {
    // The range is checked on the 32-bit value before it is narrowed: cast first, 65537 would
    // become port 1 and reach the wrong service.
    if (port <= 0 || port > 65535)
        Refuse("port " + std::to_string(port) + " is not a port from 1 to 65535");
    return NI::Service::Client::Service_Client::To_Client(
        server_.Service(address_, static_cast<std::uint16_t>(port)).Service_Cap());
}

// Gives the round trip in milliseconds at once for a host that answers, or has the call held until
// the limit runs out.
std::int32_t Host_Object::Echo(std::int32_t limit) {
    if (Model::Answers_Echo(address_) && limit >= 1)
        return 1; // the simulated round trip takes one millisecond
    // A limit of 0 comes here even for a host that answers. Its deadline is then the present time,
    // which Expire_Echoes already counts as due on the next pass of Serve.
    server_.Hold_Echo(server_.Now() + std::uint64_t(limit) * Ns_Per_Ms);
    // Once the call is held, this 0 is not what the caller sees: its answer is the error
    // Expire_Echoes sends at the deadline.
    return 0;
}

// Services -----------------------------------------------------------------------------------

Cap Service_Object::Service_Cap() {
    return NI::Service::Server::Cap_Of(server_.Context(), *this, NI::Service::Service_Interface);
}

// Asks the model who listens at this address and port. With nobody there the call is refused
// before Open_Connection, so a failed attempt takes no place among the open objects.
NI::Connection::Client::Connection_Client Service_Object::Connect() {
    const Model::Listener listener = Model::Listener_On(address_, port_);
    if (listener == Model::Listener::NOBODY)
        Refuse("the connection to " + Addresses::Image(address_) + " port " +
               std::to_string(port_) + " was refused");
    return NI::Connection::Client::Connection_Client::To_Client(
        server_.Open_Connection(listener).Connection_Cap());
}

NI::Datagram::Client::Datagram_Client Service_Object::Open_Datagram() {
    return NI::Datagram::Client::Datagram_Client::To_Client(
        server_.Open_Datagram(address_, port_).Datagram_Cap());
}

// Connections --------------------------------------------------------------------------------

namespace {
namespace CS = NI::Connection::Server;
namespace C = NI::Connection;
} // namespace

// The five caps below name the same connection object and differ only in the interface they are
// made for, so bytes written through one can affect what is read through another, and a release
// through one ends them all.
Cap Connection_Object::Reader_Cap() {
    return CS::Cap_Of(server_.Context(), *this, C::Reader_Interface);
}
Cap Connection_Object::Writer_Cap() {
    return CS::Cap_Of(server_.Context(), *this, C::Writer_Interface);
}
Cap Connection_Object::Stream_Cap() {
    return CS::Cap_Of(server_.Context(), *this, C::Stream_Interface);
}
Cap Connection_Object::Resource_Cap() {
    return CS::Cap_Of(server_.Context(), *this, C::Resource_Interface);
}
Cap Connection_Object::Connection_Cap() {
    return CS::Cap_Of(server_.Context(), *this, C::Connection_Interface);
}

// Runs again from the top when a held read is woken, so the release check comes first: a read that
// was waiting when the connection was released is refused instead of being held once more.
std::uint64_t Connection_Object::Read(std::span<std::uint8_t> data) {
    if (connection_.Released())
        Refuse("the connection is released");
    const auto count = connection_.Read(data);
    // No count means nothing to read yet, which differs from a count of 0. The request is held,
    // and the 0 returned here only leaves the method; Wake_Reads later brings the read back.
    if (!count) {
        Vorn::Server::Block_Current_Request(server_.Context());
        return 0;
    }
    return *count;
}

void Connection_Object::Write(std::span<const std::uint8_t> data) {
    if (connection_.Released())
        Refuse("the connection is released");
    if (!connection_.Write(data))
        Refuse("the connection cannot take more bytes");
    // The simulated peer may have answered these bytes at once, so reads held on this connection
    // get another try.
    server_.Wake_Reads(*this);
}

void Connection_Object::Release() {
    connection_.Release();
    // Without this wake, a read held on the connection would go on waiting for bytes that can no
    // longer come.
    server_.Wake_Reads(*this);
}

// Datagrams ----------------------------------------------------------------------------------

Datagram_Object::~Datagram_Object() {
    // The object owns its signal cap, and 0 stands for none. Release sets it back to 0, so a
    // released endpoint does not delete the same cap a second time here.
    if (signal_ != 0)
        SC::Delete_Cap(signal_);
}

Cap Datagram_Object::Resource_Cap() {
    return NI::Datagram::Server::Cap_Of(server_.Context(), *this, NI::Datagram::Resource_Interface);
}

Cap Datagram_Object::Datagram_Cap() {
    return NI::Datagram::Server::Cap_Of(server_.Context(), *this, NI::Datagram::Datagram_Interface);
}

void Datagram_Object::Release() {
    endpoint_.Release();
    if (signal_ != 0)
        SC::Delete_Cap(signal_);
    signal_ = 0;
}

// Passes the datagram to the model, which reports through answered whether a reply is now waiting.
// The signal goes out during this call, so it is sent before the sender gets its own reply.
void Datagram_Object::Send(std::span<const std::uint8_t> data) {
    bool answered = false;
    if (!endpoint_.Send(data, answered))
        Refuse("the datagram endpoint is released");
    // Sent without waiting, because the one serving loop would otherwise stand still for a
    // receiver that is not ready.
    if (answered && signal_ != 0)
        Vorn::Server::Send_Without_Waiting(signal_, {0});
}

// Unlike a read of a connection, this does not hold the call: the model's count is returned as it
// is, and a client that wants to wait uses Notify.
std::uint64_t Datagram_Object::Receive(std::span<std::uint8_t> data) {
    if (endpoint_.Released())
        Refuse("the datagram endpoint is released");
    return endpoint_.Receive(data);
}

// Takes ownership of the cap in each case: it is kept as the new signal, or deleted when the
// endpoint is already released. Passing 0 drops the old signal and sets none.
void Datagram_Object::Notify(Cap item) {
    if (endpoint_.Released()) {
        if (item != 0)
            SC::Delete_Cap(item);
        Refuse("the datagram endpoint is released");
    }
    if (signal_ != 0)
        SC::Delete_Cap(signal_);
    signal_ = item;
}

// Sets of hosts ------------------------------------------------------------------------------

Cap Host_Set_Object::Remote_Hosts_Cap() {
    return NI::Remote_Hosts::Server::Cap_Of(server_.Context(), *this,
                                            NI::Remote_Hosts::Remote_Hosts_Interface);
}

// An address must lie inside every prefix of the set. The root set has no prefixes, so the loop
// refuses nothing there.
NI::Host::Client::Host_Client Host_Set_Object::Get_Host(std::string_view text) {
    const Model::Address address = Address_Or_Refuse(text);
    for (const auto& [prefix, length] : prefixes_) {
        if (!Addresses::In_Prefix(address, prefix, length))
            Refuse(Addresses::Image(address) + " is not among these hosts");
    }
    return NI::Host::Client::Host_Client::To_Client(server_.Host(address).Host_Cap());
}

NI::Remote_Hosts::Client::Remote_Hosts_Client Host_Set_Object::Restrict(std::string_view text,
                                                                        std::int32_t length) {
    const Model::Address prefix = Address_Or_Refuse(text);
    if (length < 0 || length > 32)
        Refuse("a prefix length is 0 to 32, not " + std::to_string(length));
    // The new set starts from this one's prefixes and adds one, so it can narrow but never widen.
    // This set itself stays as it is.
    Prefixes narrowed = prefixes_;
    narrowed.emplace_back(prefix, static_cast<unsigned>(length));
    // Sorting and dropping duplicates makes one key for equal restrictions: prefix A then B gives
    // the same list as B then A, and A twice gives A once. Host_Set then finds the existing object
    // instead of using up another place.
    std::sort(narrowed.begin(), narrowed.end());
    narrowed.erase(std::unique(narrowed.begin(), narrowed.end()), narrowed.end());
    return NI::Remote_Hosts::Client::Remote_Hosts_Client::To_Client(
        server_.Host_Set(std::move(narrowed)).Remote_Hosts_Cap());
}

// Status -------------------------------------------------------------------------------------

Cap Status_Object::Status_Cap() {
    return NI::Status::Server::Cap_Of(server_.Context(), *this, NI::Status::Status_Interface);
}

// Empty until the model's address delay has passed since the server was built, so clients poll it.
// The prefix length, gateway and name server are given from the start.
std::string Status_Object::Local_Address() {
    return server_.Address_Configured() ? std::string(Model::Local_Address) : std::string();
}

std::int32_t Status_Object::Prefix_Length() {
    return Model::Network_Prefix_Length;
}

std::string Status_Object::Gateway() {
    return std::string(Model::Gateway);
}

std::int32_t Status_Object::Name_Server_Count() {
    return 1;
}

// Name servers are numbered from 1, so with a count of 1 both 0 and 2 are refused. The count and
// this check must change together.
std::string Status_Object::Name_Server(std::int32_t index) {
    if (index != 1)
        Refuse("there is no name server " + std::to_string(index));
    return std::string(Model::Name_Server);
}

// The stack ----------------------------------------------------------------------------------

Cap Stack_Object::Remote_Hosts_Cap() {
    // One object answers for several interfaces. Each of these methods picks the interface number
    // its cap carries.
    return NI::Stack::Server::Cap_Of(server_.Context(), *this,
                                     NI::Remote_Hosts::Remote_Hosts_Interface);
}

Cap Stack_Object::Host_Cap() {
    return NI::Stack::Server::Cap_Of(server_.Context(), *this, NI::Host::Host_Interface);
}

Cap Stack_Object::Named_Cap() {
    return NI::Stack::Server::Cap_Of(server_.Context(), *this,
                                     Interfaces::Common::Named::Named_Interface);
}

Cap Stack_Object::Status_Cap() {
    return NI::Stack::Server::Cap_Of(server_.Context(), *this, NI::Status::Status_Interface);
}

Cap Stack_Object::Stack_Cap() {
    return NI::Stack::Server::Cap_Of(server_.Context(), *this, NI::Stack::Stack_Interface);
}

// Goes through the root set, the same object the launcher gets as remote hosts, so both ways give
// the same hosts and the same refusals.
NI::Host::Client::Host_Client Stack_Object::Get_Host(std::string_view address) {
    return server_.Root_Hosts().Get_Host(address);
}

NI::Remote_Hosts::Client::Remote_Hosts_Client Stack_Object::Restrict(std::string_view address,
                                                                     std::int32_t prefix_length) {
    return server_.Root_Hosts().Restrict(address, prefix_length);
}

// As a host, the stack is the local machine at its address.
std::string Stack_Object::Address() {
    // Fixed from the start, whereas Local_Address below stays empty until the address is
    // configured.
    return std::string(Model::Local_Address);
}

NI::Service::Client::Service_Client Stack_Object::Get_Service(std::int32_t port) {
    // Uses the shared host object for the local address, which is made on first use and counts
    // towards Max_Hosts like any other.
    return server_.Host(Address_Or_Refuse(Model::Local_Address)).Get_Service(port);
}

std::int32_t Stack_Object::Echo(std::int32_t limit) {
    return server_.Host(Address_Or_Refuse(Model::Local_Address)).Echo(limit);
}

std::string Stack_Object::Name() {
    return "network";
}

std::string Stack_Object::Local_Address() {
    return server_.Status().Local_Address();
}

std::int32_t Stack_Object::Prefix_Length() {
    return server_.Status().Prefix_Length();
}

std::string Stack_Object::Gateway() {
    return server_.Status().Gateway();
}

std::int32_t Stack_Object::Name_Server_Count() {
    return server_.Status().Name_Server_Count();
}

std::string Stack_Object::Name_Server(std::int32_t index) {
    return server_.Status().Name_Server(index);
}

// The server ---------------------------------------------------------------------------------

Server::Server(Server_Context& context, Clock_Procedure clock)
    : context_(context), clock_(std::move(clock)), started_(clock_()), status_(*this),
      stack_(*this) {
    NI::Status::Server::Attach(context_, status_);
    NI::Stack::Server::Attach(context_, stack_);
}

Cap Server::Stack_Cap() {
    return NI::Stack::Server::Interface_Cap_Of(context_, stack_);
}

Cap Server::Status_Cap() {
    return NI::Status::Server::Interface_Cap_Of(context_, status_);
}

Cap Server::Root_Hosts_Cap() {
    // The empty prefix list is the key of the root set, so later calls of Root_Hosts find this
    // same object.
    Host_Set_Object& root = Host_Set({});
    return NI::Remote_Hosts::Server::Interface_Cap_Of(context_, root);
}

// Gives the one object for an address, making it on first use. It stays for the life of the
// server, so the reference remains valid after the map grows.
Host_Object& Server::Host(Model::Address address) {
    auto& slot = hosts_[address];
    if (!slot) {
        // The lookup above has already added an empty slot, so the size includes the new host:
        // with 1024 hosts present it reads 1025 and is refused. The slot is erased first, or a
        // null entry would stay behind and be counted.
        if (hosts_.size() > Max_Hosts) {
            hosts_.erase(address);
            Refuse("too many hosts are in use");
        }
        slot = std::make_unique<Host_Object>(*this, address);
        NI::Host::Server::Attach(context_, *slot);
    }
    return *slot;
}

Service_Object& Server::Service(Model::Address address, std::uint16_t port) {
    auto& slot = services_[{address, port}];
    if (!slot) {
        // Same counting as in Host: the empty slot is included, so the 4096th service is accepted
        // and the 4097th is erased and refused.
        if (services_.size() > Max_Services) {
            services_.erase({address, port});
            Refuse("too many services are in use");
        }
        slot = std::make_unique<Service_Object>(*this, address, port);
        NI::Service::Server::Attach(context_, *slot);
    }
    return *slot;
}

Host_Set_Object& Server::Host_Set(Host_Set_Object::Prefixes prefixes) {
    const auto found = host_sets_.find(prefixes);
    if (found != host_sets_.end())
        return *found->second;
    // Here nothing has been inserted yet, so the test is "at least" where Host and Service use
    // "more than".
    if (host_sets_.size() >= Max_Host_Sets)
        Refuse("too many sets of hosts are in use");
    // The set gets a copy of the prefixes because the list itself is moved into the map as the key
    // afterwards.
    auto set = std::make_unique<Host_Set_Object>(*this, prefixes);
    NI::Remote_Hosts::Server::Attach(context_, *set);
    return *host_sets_.emplace(std::move(prefixes), std::move(set)).first->second;
}

Connection_Object& Server::Open_Connection(Model::Listener listener) {
    // Released objects are cleared out first, so they do not count against the limit that
    // connections and datagram endpoints share.
    Free_Released();
    if (connections_.size() + datagrams_.size() >= Max_Open)
        Refuse("too many connections and datagram endpoints are open");
    connections_.push_back(std::make_unique<Connection_Object>(*this, listener));
    CS::Attach(context_, *connections_.back());
    return *connections_.back();
}

Datagram_Object& Server::Open_Datagram(Model::Address address, std::uint16_t port) {
    Free_Released();
    if (connections_.size() + datagrams_.size() >= Max_Open)
        Refuse("too many connections and datagram endpoints are open");
    datagrams_.push_back(std::make_unique<Datagram_Object>(*this, address, port));
    NI::Datagram::Server::Attach(context_, *datagrams_.back());
    return *datagrams_.back();
}

// Notes the arrival number the call will be held under together with its deadline, then holds it.
// Expire_Echoes uses the number to find the call again.
void Server::Hold_Echo(std::uint64_t deadline) {
    echoes_.emplace_back(Vorn::Server::Next_Arrival(), deadline);
    Vorn::Server::Block_Current_Request(context_);
}

// Records only the identifier. The reads run again from Serve, after the call that changed the
// connection has finished.
void Server::Wake_Reads(const Connection_Object& connection) {
    woken_.push_back(CS::Identifier_Of(context_, connection));
}

// Answers the echoes whose deadline has come and forgets those no longer held. A limit of 300
// taken at time T is due once the clock reads T + 300,000,000 or more.
void Server::Expire_Echoes() {
    const std::uint64_t now = Now();
    const auto& held = Vorn::Server::Held_Calls();
    std::vector<Invocation::Cap> refused;
    std::erase_if(echoes_, [&](const std::pair<std::uint64_t, std::uint64_t>& echo) {
        const auto call = held.find(echo.first);
        // An echo whose hold was refused, or that is no longer held, leaves the list.
        if (call == held.end() || call->second.Params.Endpoint() != NI::Host::Echo_Endpoint)
            return true;
        if (echo.second > now)
            return false;
        Vorn::Server::Reply_Error(call->second.Params, Error_Kind::REQUEST_ERROR);
        refused.push_back(call->second.Params.Reply_Cap);
        return true;
    });
    // Answering and removing are two steps: the loop above looks calls up in the held calls, and
    // only afterwards are the answered ones dropped from them, matched by their reply cap.
    if (refused.empty())
        return;
    Vorn::Server::Update_Deferred_Calls(context_, [&](Invocation_Record& record, bool& keep) {
        if (std::find(refused.begin(), refused.end(), record.Reply_Cap) != refused.end())
            keep = false;
    });
}

void Server::Run_Woken_Reads() {
    std::vector<Vorn::Server::Identifier> woken;
    // The list is emptied before any read runs, so a wake recorded meanwhile is kept for the next
    // pass. Two writes to one connection leave its identifier twice, and the sort and unique below
    // reduce that to one.
    woken.swap(woken_);
    std::sort(woken.begin(), woken.end());
    woken.erase(std::unique(woken.begin(), woken.end()), woken.end());
    for (const Vorn::Server::Identifier identifier : woken)
        Vorn::Server::Unblock(context_, C::Read_Endpoint, identifier);
}

// Called only when something new is opened, so a released object can linger until then; its own
// methods refuse calls that need it open. Serve handles woken reads before it receives the next
// call, so they come before any opening that could free their connection.
void Server::Free_Released() {
    // A released connection's held reads were answered when it was released.
    std::erase_if(connections_, [&](std::unique_ptr<Connection_Object>& object) {
        if (!object->Released())
            return false;
        // The context must let go of the object before returning true destroys it.
        CS::Detach(context_, *object);
        return true;
    });
    std::erase_if(datagrams_, [&](std::unique_ptr<Datagram_Object>& object) {
        if (!object->Released())
            return false;
        NI::Datagram::Server::Detach(context_, *object);
        return true;
    });
}

// Each pass settles what the previous call left behind, woken reads and due echoes, and only then
// waits for another call.
void Server::Serve() {
    for (;;) {
        Run_Woken_Reads();
        Expire_Echoes();
        // The largest value stands for "no echo is held", in which case the wait has no time
        // limit.
        std::uint64_t next = std::numeric_limits<std::uint64_t>::max();
        for (const auto& echo : echoes_)
            next = std::min(next, echo.second);
        if (next == std::numeric_limits<std::uint64_t>::max()) {
            Vorn::Server::Receive_Message(context_);
            continue;
        }
        const std::uint64_t now = Now();
        // Waits no longer than the nearest deadline. If that has already passed there is no wait,
        // since the unsigned difference would wrap to a huge time, and the next pass answers the
        // echo.
        if (next > now)
            Vorn::Server::Receive_Message_Within(context_, next - now);
    }
}

} // namespace Vorn::Platform::Network
