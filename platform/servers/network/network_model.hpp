// The simulated network 10.0.2.0/24 and its hosts: the gateway 10.0.2.2 (echo; nothing listens),
// the name server 10.0.2.3 (echo; DNS on datagram port 53), the fixture host 10.0.2.100 (echo; a
// TCP echo service on port 7 and an HTTP server on port 80), 10.0.2.99 where nobody answers,
// and the loopback address 127.0.0.1 (echo). Every address outside these has nobody behind it.
// The local address is configured a while after the network starts, as a DHCP lease would be.
//
// Nothing here reaches a host network: the hosts are this model's own, and the bytes of their
// protocols (DNS messages, HTTP requests and responses) are produced and read here.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/servers/http/http_messages.hpp"
#include "platform/servers/network/network_addresses.hpp"

namespace Vorn::Platform::Network::Model {

using Addresses::Address;

constexpr std::string_view Local_Address = "10.0.2.15";
constexpr int Network_Prefix_Length = 24;
constexpr std::string_view Gateway = "10.0.2.2";
constexpr std::string_view Name_Server = "10.0.2.3";
constexpr std::string_view Fixture_Host = "10.0.2.100";
// The one name the name server knows (an A record of the fixture host), and the name of the name
// server itself, which the root's NS answer gives.
constexpr std::string_view Fixture_Name = "fixture.vorn.test";
constexpr std::string_view Name_Server_Name = "ns.vorn.test";
// How long after the start the local address is configured, in nanoseconds.
constexpr std::uint64_t Address_Delay = 200'000'000;
// The most bytes one read of a connection hands out, as one segment would.
constexpr std::size_t Segment_Size = 1460;
// The most bytes a connection holds for its reader; a write past it is refused.
constexpr std::size_t Connection_Buffer = 1 << 20;
// The datagrams an endpoint keeps unread; older ones are dropped past it, as a socket would.
constexpr std::size_t Datagram_Queue = 64;

// The fixture host's documents.
std::string Hello_Text();
std::string Big_Text();

// Whether a host answers echo requests.
bool Answers_Echo(Address host);
// What listens on a TCP port of a host.
enum class Listener { NOBODY, ECHO, HTTP };
Listener Listener_On(Address host, std::uint16_t port);

// The name server's answer to a query message; nothing when the bytes are too short to answer
// (a message with at least a header that does not parse gets a format error).
std::optional<std::vector<std::uint8_t>> Answer_Query(std::span<const std::uint8_t> query);

// One TCP connection, from the client's side: what it writes reaches the service, what the
// service sends waits for the client's reads.
class Connection {
  public:
    explicit Connection(Listener listener) : listener_(listener) {}

    // False when the connection cannot take the bytes (released, or its buffer full).
    bool Write(std::span<const std::uint8_t> bytes);
    // Up to a segment of what waits, at most Into's length: the count placed. Nothing when no
    // byte waits and more may come (the read must wait).
    std::optional<std::size_t> Read(std::span<std::uint8_t> into);
    void Release() { released_ = true; }
    bool Released() const { return released_; }

  private:
    Listener listener_;
    std::deque<std::uint8_t> waiting_;
    bool service_closed_ = false;
    bool released_ = false;
    Http::Messages::Request_Reader request_;
};

// One datagram endpoint bound to a service: sending reaches the service, its answers queue.
class Datagram_Endpoint {
  public:
    Datagram_Endpoint(Address host, std::uint16_t port) : host_(host), port_(port) {}

    // False after Release. True also when nobody listens (the datagram is lost, as UDP does);
    // Answered tells whether an answer was queued.
    bool Send(std::span<const std::uint8_t> bytes, bool& answered);
    // The oldest waiting datagram, cut to Into's length (the rest is lost): the count placed, 0
    // when none waits.
    std::size_t Receive(std::span<std::uint8_t> into);
    void Release() { released_ = true; }
    bool Released() const { return released_; }

  private:
    Address host_;
    std::uint16_t port_;
    std::deque<std::vector<std::uint8_t>> waiting_;
    bool released_ = false;
};

} // namespace Vorn::Platform::Network::Model
