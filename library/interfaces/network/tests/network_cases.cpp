// The network family's clients against the simulated network of network_server.cpp.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "library/interfaces/files/scheme_client.hpp"
#include "library/interfaces/network/connection_client.hpp"
#include "library/interfaces/network/datagram_client.hpp"
#include "library/interfaces/network/host_client.hpp"
#include "library/interfaces/network/http_client.hpp"
#include "library/interfaces/network/remote_hosts_client.hpp"
#include "library/interfaces/network/resolver_client.hpp"
#include "library/interfaces/network/service_client.hpp"
#include "library/interfaces/network/status_client.hpp"
#include "library/interfaces/streams/readable_client.hpp"
#include "library/interfaces/streams/releasable_reader_client.hpp"
#include "library/interfaces/streams/stream_client.hpp"
#include "testing/harness/test_client.hpp"

namespace {

namespace Network = Vorn::Interfaces::Network;
using Network::Connection::Client::Connection_Client;
using Network::Datagram::Client::Datagram_Client;
using Network::Host::Client::Host_Client;
using Network::Http::Client::Http_Client;
using Network::Remote_Hosts::Client::Remote_Hosts_Client;
using Network::Resolver::Client::Resolver_Client;
using Network::Service::Client::Service_Client;
using Network::Status::Client::Status_Client;
using Vorn::Invocation::Word;
using namespace Vorn::Testing::Harness;

// Drives the network clients through numbered server objects and checks both their results and the
// calls they sent. A case starts from an object's cap and follows the clients that replies hand
// back, such as resolver to host to service to connection. Take_Log returns the calls since it was
// last taken and empties the log, so a bare Take_Log() before a step limits the next check to that
// step. Calls on an interface's own id show opening or a request for an ancestor's cap, while
// calls on a method's endpoint show the method itself.
constexpr int Status_Object = 0;
constexpr int Resolver_Object = 1;
constexpr int Remote_Hosts_Object = 2;
constexpr int Http_Object = 3;
constexpr int Raw_Status_Object = 4;
constexpr int Capless_Resolver_Object = 5;

std::vector<std::uint8_t> Bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

// Only the first count bytes are text; the buffers are larger than what arrives. After a 4-byte
// read into 16 bytes, comparing the whole array would include 12 zeros. The count must not exceed
// the span's size.
std::string Text_Of(std::span<const std::uint8_t> bytes, std::uint64_t count) {
    return {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count)};
}

// The cap of the echo service of echo.test, for a client that takes it over.
Vorn::Invocation::Cap Echo_Service() {
    Resolver_Client resolver(Object_Cap(Resolver_Object));
    Host_Client host = resolver.Resolve("echo.test");
    resolver.Close();
    // The cap is read from a Service_Client that has made no call. It outlives the host client
    // closed below, and the cases close it through the Service_Client they build on it.
    const Vorn::Invocation::Cap service = host.Get_Service(7).Get_Interface();
    host.Close();
    return service;
}

} // namespace

VORN_CLIENT_CASE(status_reports_the_local_settings) {
    Status_Client status(Object_Cap(Status_Object));
    // The first method call also opens the client, so the log must be taken after it to contain
    // the opening calls.
    VORN_CHECK_EQ(status.Local_Address(), std::string("10.0.2.15"));
    // Five methods: two pages.
    const auto opening = Calls_On(Take_Log(), Network::Status::Status_Interface);
    VORN_CHECK_EQ(opening.size(), 2u);
    // The size is tested again before indexing, so a wrong count cannot lead to reading past the
    // end.
    if (opening.size() == 2) {
        VORN_CHECK_EQ(opening[0].Sent_Words(), (std::vector<Word>{0, 0, 4}));
        // The second page starts at position 4 and asks for the one method left of five.
        VORN_CHECK_EQ(opening[1].Sent_Words(), (std::vector<Word>{0, 4, 1}));
    }
    VORN_CHECK_EQ(status.Prefix_Length(), 24);
    VORN_CHECK_EQ(status.Gateway(), std::string("10.0.2.2"));
    VORN_CHECK_EQ(status.Name_Server_Count(), 2);
    VORN_CHECK_EQ(status.Name_Server(1), std::string("10.0.2.3"));
    VORN_CHECK_EQ(status.Name_Server(2), std::string("9.9.9.9"));
    // Name servers count from 1. With two configured, 3 is answered with an error under the
    // method's name, whereas 0 below is refused in the client and nothing is sent.
    VORN_CHECK_INVOCATION_ERROR(status.Name_Server(3), "Network.Status.Name_Server");
    Take_Log();
    VORN_CHECK_RAISES(status.Name_Server(0), Vorn::Range_Error);
    VORN_CHECK(Take_Log().empty());
    status.Close();
}

VORN_CLIENT_CASE(names_and_addresses_give_hosts) {
    Resolver_Client resolver(Object_Cap(Resolver_Object));
    Host_Client echo = resolver.Resolve("echo.test");
    // A client made from a reply is not open yet; its first method call, Address here, opens it.
    VORN_CHECK(!echo.Is_Open());
    VORN_CHECK_EQ(echo.Address(), std::string("10.0.2.40"));
    VORN_CHECK_INVOCATION_ERROR(resolver.Resolve("nowhere.test"), "Network.Resolver.Resolve");
    echo.Close();
    resolver.Close();

    Remote_Hosts_Client all(Object_Cap(Remote_Hosts_Object));
    Host_Client far = all.Get_Host("192.168.7.9");
    VORN_CHECK_EQ(far.Address(), std::string("192.168.7.9"));
    far.Close();
    // The refusal comes from Get_Host itself, not from a later call on a host.
    VORN_CHECK_INVOCATION_ERROR(all.Get_Host("10.0.2.99"), "Network.Remote_Hosts.Get_Host");

    // Restrict gives a new client on a narrower copy, sent as the text and one word.
    Take_Log();
    Remote_Hosts_Client local = all.Restrict("10.0.2.0", 24);
    const auto restricts = Calls_On(Take_Log(), Network::Remote_Hosts::Restrict_Endpoint);
    VORN_CHECK_EQ(restricts.size(), 1u);
    if (restricts.size() == 1) {
        VORN_CHECK_EQ(restricts[0].Sent_Words(), std::vector<Word>{24});
        VORN_CHECK_EQ(restricts[0].Buffer_Length, 8u);
        VORN_CHECK_EQ(std::string(restricts[0].Buffer.begin(), restricts[0].Buffer.begin() + 8),
                      std::string("10.0.2.0"));
    }
    VORN_CHECK(!local.Is_Open());
    VORN_CHECK(local.Get_Interface() != all.Get_Interface());
    Host_Client near = local.Get_Host("10.0.2.40");
    VORN_CHECK_EQ(near.Address(), std::string("10.0.2.40"));
    near.Close();
    VORN_CHECK_INVOCATION_ERROR(local.Get_Host("192.168.7.9"), "Network.Remote_Hosts.Get_Host");
    VORN_CHECK_INVOCATION_ERROR(local.Restrict("192.168.0.0", 16), "Network.Remote_Hosts.Restrict");
    VORN_CHECK_RAISES(local.Restrict("10.0.2.0", -1), Vorn::Range_Error);
    // Closing the narrower copy leaves the client it came from as it was.
    local.Close();
    Host_Client still = all.Get_Host("192.168.7.9");
    VORN_CHECK_EQ(still.Echo(1000), 250);
    still.Close();
    all.Close();
}

VORN_CLIENT_CASE(hosts_echo_and_give_their_services) {
    Resolver_Client resolver(Object_Cap(Resolver_Object));
    Host_Client echo = resolver.Resolve("echo.test");
    Host_Client far = resolver.Resolve("far.test");
    // The hosts are used after the resolver is closed, so they must not depend on it.
    resolver.Close();
    VORN_CHECK_EQ(echo.Echo(100), 3);
    VORN_CHECK_INVOCATION_ERROR(far.Echo(100), "Network.Host.Echo");
    // Drops the calls made so far, so that an empty log below proves the negative arguments were
    // stopped before sending.
    Take_Log();
    VORN_CHECK_RAISES(echo.Echo(-1), Vorn::Range_Error);
    VORN_CHECK_RAISES(echo.Get_Service(-7), Vorn::Range_Error);
    VORN_CHECK(Take_Log().empty());
    Service_Client web = echo.Get_Service(80);
    VORN_CHECK(!web.Is_Open());
    // Close must also work on a client that was never opened.
    web.Close();
    VORN_CHECK_INVOCATION_ERROR(far.Get_Service(80), "Network.Host.Get_Service");
    echo.Close();
    far.Close();
}

VORN_CLIENT_CASE(connections_stream_bytes_until_released) {
    Service_Client service(Echo_Service());
    Connection_Client connection = service.Connect();
    connection.Write(Bytes("ping"));
    std::array<std::uint8_t, 16> back{};
    const std::uint64_t count = connection.Read(back);
    // Read returns how much arrived and does not wait to fill the 16 bytes.
    VORN_CHECK_EQ(count, 4u);
    VORN_CHECK_EQ(Text_Of(back, count), std::string("ping"));
    const auto opening = Calls_On(Take_Log(), Network::Connection::Connection_Interface);
    // The connection's three methods fit in one page, from position 0, so a single opening call is
    // expected.
    VORN_CHECK_ONE_CALL_SENT(opening, 0, 0, 3);

    std::vector<std::uint8_t> too_long(4097, 'x');
    VORN_CHECK_RAISES(connection.Write(too_long), Vorn::Range_Error);
    // The refused Write must leave no trace at its endpoint; taking the log here also clears it
    // for the check of the stream view.
    VORN_CHECK(Calls_On(Take_Log(), Network::Connection::Write_Endpoint).empty());
    // The stream view is ancestor 3 and reads the same connection.
    connection.Write(Bytes("view"));
    Vorn::Interfaces::Streams::Stream::Client::Stream_Client view(connection.Stream_Cap());
    VORN_CHECK_EQ(view.Read(back), 4u);
    const auto getter = Calls_On(Take_Log(), Network::Connection::Connection_Interface);
    VORN_CHECK_ONE_CALL_SENT(getter, 3);
    // Closing the view does not end the connection, which is still released through its own client
    // below.
    view.Close();

    // A released connection is no longer served; its calls fail by the connection's name.
    connection.Release();
    VORN_CHECK_INVOCATION_ERROR(connection.Read(back), "Network.Connection.Read");
    VORN_CHECK_INVOCATION_ERROR(connection.Write(Bytes("late")), "Network.Connection.Write");
    // Release ends the object at the server; the client still has its own cap to close.
    connection.Close();

    // Release_And_Close of a connection never opened opens it and releases it.
    Connection_Client unopened = service.Connect();
    // Drops the Connect call and what came before, so that the counts below belong to
    // Release_And_Close alone.
    Take_Log();
    unopened.Release_And_Close();
    const auto log = Take_Log();
    VORN_CHECK_EQ(Calls_On(log, Network::Connection::Connection_Interface).size(), 1u);
    VORN_CHECK_EQ(Calls_On(log, Network::Connection::Release_Endpoint).size(), 1u);
    service.Close();
}

VORN_CLIENT_CASE(datagrams_come_back_whole_or_cut) {
    Service_Client service(Echo_Service());
    Datagram_Client datagram = service.Open_Datagram();
    datagram.Send(Bytes("one"));
    datagram.Send(Bytes("two!"));
    std::array<std::uint8_t, 16> buffer{};
    std::uint64_t count = datagram.Receive(buffer);
    // Both datagrams are already sent, yet one Receive gives only the first: boundaries are kept,
    // unlike the byte stream of a connection.
    VORN_CHECK_EQ(Text_Of(buffer, count), std::string("one"));
    std::array<std::uint8_t, 2> small{};
    count = datagram.Receive(small);
    // A buffer of 2 takes "tw" from "two!" and the rest is lost. The next Receive therefore gives
    // 0, not the remaining "o!", and 0 stands for nothing waiting rather than an error.
    VORN_CHECK_EQ(Text_Of(small, count), std::string("tw"));
    VORN_CHECK_EQ(datagram.Receive(buffer), 0u);

    // Notify sends the one cap and nothing else.
    Take_Log();
    datagram.Notify(Object_Cap(Status_Object));
    const auto notified = Calls_On(Take_Log(), Network::Datagram::Notify_Endpoint);
    VORN_CHECK_EQ(notified.size(), 1u);
    if (notified.size() == 1) {
        VORN_CHECK_EQ(notified[0].Cap_Count, 1);
        VORN_CHECK(notified[0].Cap_Present[0]);
        VORN_CHECK_EQ(notified[0].Word_Count, 0);
    }
    datagram.Release_And_Close();

    Datagram_Client released = service.Open_Datagram();
    // Release is the first call on this client, so it opens it. The later failures therefore carry
    // the names Receive and Send, not Open.
    released.Release();
    VORN_CHECK_INVOCATION_ERROR(released.Receive(buffer), "Network.Datagram.Receive");
    VORN_CHECK_INVOCATION_ERROR(released.Send(Bytes("x")), "Network.Datagram.Send");
    released.Close();
    service.Close();
}

VORN_CLIENT_CASE(http_scheme_reads_pages) {
    Http_Client http(Object_Cap(Http_Object));
    Remote_Hosts_Client hosts(Object_Cap(Remote_Hosts_Object));
    Resolver_Client resolver(Object_Cap(Resolver_Object));
    auto scheme = http.Get_Scheme(hosts, resolver);
    // The two objects travel as their caps, Remote_Hosts first; neither is opened.
    const auto log = Take_Log();
    const auto calls = Calls_On(log, Network::Http::Get_Scheme_Endpoint);
    VORN_CHECK_EQ(calls.size(), 1u);
    if (calls.size() == 1)
        VORN_CHECK_EQ(calls[0].Cap_Count, 2);
    // Opening a client sends calls on its interface id, so empty lists here show that passing a
    // client on does not open it.
    VORN_CHECK(Calls_On(log, Network::Remote_Hosts::Remote_Hosts_Interface).empty());
    VORN_CHECK(Calls_On(log, Network::Resolver::Resolver_Interface).empty());
    VORN_CHECK(!hosts.Is_Open());

    auto page = scheme.Get_Readable("http://echo.test/index.html");
    auto reader = page.Open_Reader();
    std::array<std::uint8_t, 64> body{};
    const std::uint64_t count = reader.Read(body);
    // The page has 11 characters and the buffer 64 bytes, so Text_Of must cut at the count.
    VORN_CHECK_EQ(Text_Of(body, count), std::string("<p>echo</p>"));
    reader.Release_And_Close();
    page.Close();
    // A page that cannot be had fails when it is asked for, before there is a Readable to open.
    VORN_CHECK_INVOCATION_ERROR(scheme.Get_Readable("http://far.test/"),
                                "Files.Scheme.Get_Readable");
    scheme.Close();
    // Get_Scheme did not take the two clients over, so the case still closes them itself.
    hosts.Close();
    resolver.Close();
    http.Close();
}

VORN_CLIENT_CASE(replies_with_shapes_of_their_own) {
    Status_Client raw(Object_Cap(Raw_Status_Object));
    VORN_CHECK_EQ(raw.Local_Address(), std::string());
    // Prefix_Length takes no argument, so this Range_Error comes from checking the result in the
    // reply. The client stays usable, as the next calls show.
    VORN_CHECK_RAISES(raw.Prefix_Length(), Vorn::Range_Error);
    VORN_CHECK_EQ(raw.Gateway(), std::string("abc"));
    VORN_CHECK_EQ(raw.Name_Server_Count(), 0);
    raw.Close();

    // A reply without the cap gives a host on the null cap, whose first call fails in opening.
    Resolver_Client capless(Object_Cap(Capless_Resolver_Object));
    Host_Client nowhere = capless.Resolve("echo.test");
    VORN_CHECK_EQ(nowhere.Get_Interface(), 0u);
    // The error is named after Open because the Address call itself is never reached.
    VORN_CHECK_INVOCATION_ERROR(nowhere.Address(), "Network.Host.Open");
    nowhere.Close();
    capless.Close();
}
