// The network tests. A failed check writes its reason and the test goes on; the errors of the
// calls a step relies on leave the test for the driver to report.
#include "programs/vetrum/tests_network.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "library/clock/timer_waits.hpp"
#include "library/interfaces/network/connection_client.hpp"
#include "library/interfaces/network/datagram_client.hpp"
#include "library/interfaces/network/host_client.hpp"
#include "library/interfaces/network/service_client.hpp"
#include "library/interfaces/objects.hpp"
#include "library/interfaces/streams/readable_client.hpp"
#include "library/interfaces/streams/releasable_reader_client.hpp"
#include "library/kernel/system_calls.hpp"
#include "programs/vetrum/tests_files.hpp"
#include "programs/vetrum/tests_output.hpp"
#include "programs/vetrum/tests_registry.hpp"

namespace Vorn::Tests::Network {

namespace {

namespace SC = System_Calls;
namespace Net = Interfaces::Network;
using Files::Closing;
using Interfaces::Objects::Invocation_Error;
using Host = Net::Host::Client::Host_Client;
using Service = Net::Service::Client::Service_Client;
using Connection = Net::Connection::Client::Connection_Client;
using Datagram = Net::Datagram::Client::Datagram_Client;
using Hosts = Net::Remote_Hosts::Client::Remote_Hosts_Client;
using Scheme = Interfaces::Files::Scheme::Client::Scheme_Client;
using Readable = Interfaces::Streams::Readable::Client::Readable_Client;
using Reader = Interfaces::Streams::Releasable_Reader::Client::Releasable_Reader_Client;

// These are compared as text with the addresses the services report, so they must be spelled
// exactly as the services write them.
constexpr std::string_view Gateway = "10.0.2.2";
constexpr std::string_view Name_Server = "10.0.2.3";
constexpr std::string_view Fixture = "10.0.2.100";
constexpr std::string_view Nobody = "10.0.2.99";
constexpr std::string_view Loopback = "127.0.0.1";

// The resolver test's names: one the test network's name server knows, and one under the
// top-level domain kept for invalid names.
constexpr std::string_view Known_Name = "fixture.vorn.test";
// Known_Name in other letter case and with the final dot of an absolute name; both differences are
// without meaning in DNS, so the address must be the same.
constexpr std::string_view Known_Name_Again = "Fixture.VORN.test.";
// Two dots in a row leave a label of no characters, which is allowed only for the root at the end
// of a name.
constexpr std::string_view Empty_Label_Name = "fixture..vorn.test";
constexpr std::string_view Invalid_Name = "nowhere.invalid";

// Together with Wait_Time this bounds the polling in Network_Ready and in the datagram test: at
// most 50 waits of 100, or 5000 in the timer's unit.
constexpr int Wait_Rounds = 50;
constexpr Invocation::Word Wait_Time = 100;
constexpr int Echo_Limit = 2000;
constexpr int Silent_Echo_Limit = 60000;
constexpr int Query_Signal = 17;
// The connection test's failure text spells this size out as 3000, so the two must change
// together.
constexpr std::size_t Echo_Size = 3000;
// 512 bytes is the classic limit of a DNS message over UDP, so an answer to the plain query below
// fits.
constexpr std::size_t Answer_Size = 512;
// Big_Text has 20000 bytes, so reading it whole takes at least 20 calls of this size and exercises
// the joining of pieces.
constexpr std::size_t Read_Chunk = 1024;

// The root name's NS records asked with recursion, identifier 16#1298#.
constexpr std::array<std::uint8_t, 17> Name_Query = {0x12, 0x98, 0x01, 0x00, 0x00, 0x01,
                                                     0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                     0x00, 0x00, 0x02, 0x00, 0x01};

// Compared byte for byte with what the fixture serves, the line feed included.
constexpr std::string_view Hello_Text = "Hello from the http fixture.\n";

// Set when the network gave no local address after the wait: later tests skip at once.
bool no_address = false;

// A test's verdict: each failed check writes ": " and its reason.
class Checks {
  public:
    // Messages word the failure, not the expectation: "port 0 resolves" is written when port 0 was
    // wrongly accepted.
    void Check(std::string_view message, bool condition) {
        if (condition)
            return;
        Output::Put(": ");
        Output::Put(message);
        ok_ = false;
    }
    // For places where merely getting there is the failure, such as the line after a call that
    // should have been refused.
    void Fail(std::string_view message) { Check(message, false); }
    bool Passed() const { return ok_; }

  private:
    // Nothing sets this back to true, so one failed check decides the verdict while the later ones
    // still run and write their reasons.
    bool ok_ = true;
};

// Without both caps Network_Ready looks for an address once and doesn't wait.
bool Can_Wait() {
    return Registry::Timer_Cap() != 0 && SC::Create_Signal_Capability() != 0;
}

// Asks just for the two roles that Network_Ready and the tests share; the resolver and http tests
// look for their own caps and skip by themselves.
bool Network_Roles() {
    if (Registry::Remote_Hosts_Cap() != 0 && Registry::Status_Cap() != 0)
        return true;
    Output::Put(" (skipped: no network)");
    return false;
}

// Byte I (from 1) of the echo data is I mod 251.
std::vector<std::uint8_t> Echo_Data() {
    std::vector<std::uint8_t> data(Echo_Size);
    // Byte 250 is 250, byte 251 is 0 and byte 252 is 1. The period of 251 divides no power of two,
    // so a block of such a size that is repeated or misplaced shows up in the comparison.
    for (std::size_t i = 1; i <= Echo_Size; ++i)
        data[i - 1] = static_cast<std::uint8_t>(i % 251);
    return data;
}

// 500 lines: the line's number in five digits, 34 "x", a line feed.
std::string Big_Text() {
    std::string text;
    for (int line = 1; line <= 500; ++line) {
        const std::string number = std::to_string(line);
        text += std::string(5 - number.size(), '0') + number + std::string(34, 'x') + "\n";
    }
    return text;
}

// Puts nothing between host and path, so the path must bring its own slash; the host may carry a
// port or a user name.
std::string Url(std::string_view scheme, std::string_view host, std::string_view path) {
    return std::string(scheme) + "://" + std::string(host) + std::string(path);
}

} // namespace

// The roles come first because the status object is used further down. Callers treat false as a
// skip and return true, since the reason has already been written.
bool Network_Ready() {
    if (!Network_Roles())
        return false;
    if (no_address) {
        Output::Put(" (skipped: no address)");
        return false;
    }
    for (int round = 1; round <= Wait_Rounds; ++round) {
        // Also leaves the loop when waiting is impossible, so the address is looked at once even
        // without a timer.
        if (!Registry::Status().Local_Address().empty() || !Can_Wait())
            break;
        Timer_Waits::Wait(Registry::Timer(), Wait_Time);
    }
    // The loop ends on an address, on having no means to wait, or after the last round, so the
    // address is asked for again to tell these apart.
    if (!Registry::Status().Local_Address().empty())
        return true;
    // Never cleared, so an address that arrives later in the run is not noticed.
    no_address = true;
    Output::Put(" (skipped: no address)");
    return false;
}

// Takes the base type so that the registry's set and the restricted sets can both be passed. An
// exception other than Invocation_Error isn't counted as a refusal and goes on to the caller.
bool Refuses(Net::Remote_Hosts::Remote_Hosts_Object& hosts, std::string_view address) {
    try {
        hosts.Get_Host(address).Close();
        return false;
    } catch (const Invocation_Error&) {
        return true;
    }
}

std::string Address_Of(std::string_view name) {
    try {
        Closing<Host> host(Registry::Resolver().Resolve(name).Get_Interface());
        // The result is a string of its own, made before Closing drops the host.
        return host.Address();
    } catch (const Invocation_Error&) {
        return "";
    }
}

bool Read_All(Interfaces::Files::Scheme::Scheme_Object& scheme, std::string_view url,
              std::string& text) {
    // Callers reuse one string for several documents; without this, a read refused at once would
    // leave the previous document's text in it.
    text.clear();
    try {
        Closing<Readable> readable(scheme.Get_Readable(url).Get_Interface());
        Closing<Reader> reader(readable.Open_Reader().Get_Interface());
        for (;;) {
            const std::string piece = Files::Read_Some(reader, Read_Chunk);
            // An empty piece is the end of the document. A refused read raises instead, so a
            // document cut short by an error isn't taken for a complete one.
            if (piece.empty())
                break;
            text += piece;
        }
        // Inside the try, so the document counts as read only if the release is accepted too.
        reader.Release_And_Close();
        return true;
    } catch (const Invocation_Error&) {
        return false;
    }
}

// Stops before opening a reader: it tells whether the scheme accepts the URL, not whether the
// document can be fetched.
bool Resolves(Interfaces::Files::Scheme::Scheme_Object& scheme, std::string_view url) {
    try {
        scheme.Get_Readable(url).Close();
        return true;
    } catch (const Invocation_Error&) {
        return false;
    }
}

bool Network_Echo_Test() {
    Output::Put("Network echo test");
    if (!Network_Ready())
        return true;
    Checks checks;
    Hosts& hosts = Registry::Remote_Hosts();
    const std::string gateway = Registry::Status().Gateway();
    checks.Check("the gateway is " + gateway, gateway == Gateway);
    // Name servers are numbered from 1, so the first is asked for only when the count isn't zero.
    if (Registry::Status().Name_Server_Count() == 0) {
        checks.Fail("no name server");
    } else {
        const std::string server = Registry::Status().Name_Server(1);
        checks.Check("the name server is " + server, server == Name_Server);
    }

    {
        Closing<Host> host(hosts.Get_Host(Gateway).Get_Interface());
        // Get_Host stands outside the try: if it is refused, the error leaves the test, while a
        // refused Address or Echo is a failed check and the test goes on.
        try {
            const std::string address = host.Address();
            checks.Check("the host's address is " + address, address == Gateway);
            // The result is held against the same limit that was passed in; a round trip of
            // exactly 2000 still passes.
            checks.Check("a round trip of more than the timeout",
                         host.Echo(Echo_Limit) <= Echo_Limit);
        } catch (const Invocation_Error&) {
            checks.Fail("no echo from the gateway");
        }
    }
    {
        Closing<Host> host(hosts.Get_Host(Loopback).Get_Interface());
        try {
            checks.Check("a round trip to 127.0.0.1 of more than the timeout",
                         host.Echo(Echo_Limit) <= Echo_Limit);
        } catch (const Invocation_Error&) {
            checks.Fail("no echo from 127.0.0.1");
        }
    }
    checks.Check("an address that doesn't parse", Refuses(hosts, "10.0.2"));
    {
        Closing<Host> host(hosts.Get_Host(Nobody).Get_Interface());
        try {
            host.Echo(Silent_Echo_Limit);
            checks.Fail("an echo from nobody");
        } catch (const Invocation_Error&) {
            // Nobody answers: the echo is refused once the limit has passed.
        }
    }

    Closing<Hosts> restricted(hosts.Restrict("10.0.2.0", 24).Get_Interface());
    checks.Check("a restricted set gives the gateway", !Refuses(restricted, gateway));
    checks.Check("a restricted set refuses 8.8.8.8", Refuses(restricted, "8.8.8.8"));
    // Restricting a restricted set must narrow it, not replace it. The two ranges share no
    // address, so even the gateway, which the first set gave, must now be refused.
    Closing<Hosts> outside(restricted.Restrict("192.168.0.0", 16).Get_Interface());
    checks.Check("a set outside the network refuses the gateway", Refuses(outside, gateway));
    return checks.Passed();
}

bool Network_Datagram_Test() {
    Output::Put("Network datagram test");
    if (!Network_Ready())
        return true;
    // The answer is polled for with timed waits, so both caps are needed; they are looked at one
    // by one so that each missing one is named.
    if (Registry::Timer_Cap() == 0 || SC::Create_Signal_Capability() == 0) {
        if (Registry::Timer_Cap() == 0)
            Output::Put(" (skipped: no timer)");
        if (SC::Create_Signal_Capability() == 0)
            Output::Put(" (skipped: no Create_Signal cap)");
        return true;
    }
    Checks checks;
    Closing<Host> host(Registry::Remote_Hosts().Get_Host(Name_Server).Get_Interface());
    Closing<Service> service(host.Get_Service(53).Get_Interface());
    Closing<Datagram> endpoint(service.Open_Datagram().Get_Interface());
    const Files::Held_Cap signal(SC::Create_Signal_Cap(Query_Signal));
    try {
        // The signal itself is never waited for; this checks only that the endpoint accepts the
        // request to notify.
        endpoint.Notify(signal.Get());
        std::array<std::uint8_t, Answer_Size> answer{};
        // Nothing has been sent on this new endpoint, so there should be nothing to receive.
        if (endpoint.Receive(answer) >= 1)
            checks.Fail("a datagram before the query");
        endpoint.Send(Name_Query);
        std::uint64_t got = 0;
        for (int round = 1; round <= Wait_Rounds; ++round) {
            // The count is capped at the buffer's size, so got never covers bytes that aren't in
            // answer.
            got = std::min<std::uint64_t>(endpoint.Receive(answer), Answer_Size);
            if (got >= 1)
                break;
            Timer_Waits::Wait(Registry::Timer(), Wait_Time);
        }
        // Fewer than four bytes count as no answer, which also keeps the indexes below within what
        // was received. An answer repeats the query's identifier, 0x12 0x98, and has the top bit
        // of the third byte set, which marks a DNS response.
        if (got < 4)
            checks.Fail("no answer from 10.0.2.3");
        else if (answer[0] != 0x12 || answer[1] != 0x98 || (answer[2] & 0x80) == 0)
            checks.Fail("an answer to another query");
        endpoint.Release();
        // Has its own handler because the refusal is wanted here; the outer one would report it as
        // a failure of the endpoint.
        try {
            endpoint.Send(Name_Query);
            checks.Fail("a datagram sent after Release");
        } catch (const Invocation_Error&) {
            // Expected: the endpoint is closed.
        }
    } catch (const Invocation_Error&) {
        // Covers the calls from Notify to Release, so that a refusal among them still lets the
        // port 0 check run.
        checks.Fail("the datagram endpoint failed");
    }
    try {
        host.Get_Service(0).Close();
        checks.Fail("a service on port 0");
    } catch (const Invocation_Error&) {
        // Expected: there is no port 0.
    }
    return checks.Passed();
}

bool Network_Connection_Test() {
    Output::Put("Network connection test");
    if (!Network_Ready())
        return true;
    Checks checks;
    {
        Closing<Host> host(Registry::Remote_Hosts().Get_Host(Fixture).Get_Interface());
        // Port 7 is the echo service, which sends back what it is sent.
        Closing<Service> service(host.Get_Service(7).Get_Interface());
        Closing<Connection> connection(service.Connect().Get_Interface());
        try {
            const std::vector<std::uint8_t> data = Echo_Data();
            std::vector<std::uint8_t> received(Echo_Size, 0);
            connection.Write(data);
            // from is the position, counted from 1, of the next byte to fill, and got is the
            // number of bytes so far. If the first read gives 1000, last and got become 1000 and
            // from 1001, and the next slice starts at offset 1000 with 2000 bytes left.
            std::size_t from = 1;
            std::size_t got = 0;
            for (;;) {
                // Covers only the part not yet filled, so a read can neither overwrite earlier
                // bytes nor run past the end.
                const std::span<std::uint8_t> slice(received.data() + (from - 1),
                                                    Echo_Size - (from - 1));
                const std::size_t count = static_cast<std::size_t>(
                    std::min<std::uint64_t>(connection.Read(slice), slice.size()));
                const std::size_t last = from - 1 + count;
                // A read of 0 bytes leaves last equal to got and ends the loop; otherwise a
                // connection closed early would be read forever.
                if (last <= got)
                    break;
                got = last;
                // With everything received from would become 3001 and the next slice would be
                // empty.
                if (got >= Echo_Size)
                    break;
                from = got + 1;
            }
            if (got != Echo_Size)
                checks.Fail("the echo gave" + Output::Image(static_cast<std::int64_t>(got)) +
                            " of 3000 bytes");
            // Checked apart from the count, so an echo of the right length with changed bytes
            // fails too.
            if (received != data)
                checks.Fail("the echo differs");
            connection.Release();
            try {
                connection.Write(data);
                checks.Fail("a write after Release");
            } catch (const Invocation_Error&) {
                // Expected: the connection is closed.
            }
        } catch (const Invocation_Error&) {
            checks.Fail("the connection to 10.0.2.100 port 7 failed");
        }
    }
    Closing<Host> gateway(Registry::Remote_Hosts().Get_Host(Gateway).Get_Interface());
    Closing<Service> nothing(gateway.Get_Service(1).Get_Interface());
    // The host and the service are made outside the try: only a refused connection counts as the
    // expected result.
    try {
        nothing.Connect().Close();
        checks.Fail("a connection to 10.0.2.2 port 1");
    } catch (const Invocation_Error&) {
        // Expected: nothing listens there.
    }
    return checks.Passed();
}

bool Network_Resolver_Test() {
    Output::Put("Network resolver test");
    if (!Network_Ready())
        return true;
    if (Registry::Resolver_Cap() == 0) {
        Output::Put(" (skipped: no resolver)");
        return true;
    }
    Checks checks;
    // A dotted address given as a name must come back as itself.
    const std::string address = Address_Of(Gateway);
    checks.Check("an address resolves to '" + address + "'", address == Gateway);
    const std::string known = Address_Of(Known_Name);
    checks.Check(std::string(Known_Name) + " has no address", !known.empty());
    const std::string again = Address_Of(Known_Name_Again);
    // Compared with the first answer and not with a fixed address. If both are refused, both are
    // empty and only the check before this one fails.
    checks.Check(std::string(Known_Name) + " is '" + again + "' the second time", again == known);
    checks.Check(std::string(Invalid_Name) + " has an address", Address_Of(Invalid_Name).empty());
    checks.Check("a name with an empty label", Address_Of(Empty_Label_Name).empty());
    return checks.Passed();
}

bool Network_Http_Test() {
    Output::Put("Network http test");
    if (!Network_Ready())
        return true;
    if (Registry::HTTP_Cap() == 0) {
        Output::Put(" (skipped: no http)");
        return true;
    }
    Checks checks;
    // The scheme is given the hosts and the resolver it is to use, so the later checks depend on
    // those two services as well.
    Closing<Scheme> scheme(Registry::HTTP()
                               .Get_Scheme(Registry::Remote_Hosts(), Registry::Resolver())
                               .Get_Interface());
    const std::string big = Big_Text();
    std::string text;

    const std::string hello = Url("http", Fixture, "/hello.txt");
    // After a failed read text holds only what arrived, so the next check usually fails too and
    // shows how far the read got.
    if (!Read_All(scheme, hello, text))
        checks.Fail("hello.txt can't be read");
    checks.Check("hello.txt is '" + text + "'", text == Hello_Text);
    // Goes through a new readable and a new reader, so it fails if the first read left the scheme
    // unable to serve the document again.
    checks.Check("hello.txt can't be read a second time",
                 Read_All(scheme, hello, text) && text == Hello_Text);
    // Scheme names ignore case, 80 is the default port of http, and the part after # is for the
    // client alone, so this URL must lead to the same document.
    checks.Check(
        "HTTP://...:80/hello.txt#top isn't hello.txt",
        Read_All(scheme, Url("HTTP", std::string(Fixture) + ":80", "/hello.txt#top"), text) &&
            text == Hello_Text);

    if (!Read_All(scheme, Url("http", Fixture, "/big"), text))
        checks.Fail("big can't be read");
    // The size is reported by itself because the next check only says that the text differs;
    // together they tell a short document from an altered one.
    checks.Check("big has" + Output::Image(static_cast<std::int64_t>(text.size())) + " bytes",
                 text.size() == big.size());
    checks.Check("big isn't its lines", text == big);

    // Read_All is false whether the URL or a later step is refused, so this and the next check
    // leave open at which point the error comes.
    checks.Check("a 404 can be read", !Read_All(scheme, Url("http", Fixture, "/missing"), text));
    checks.Check("a refused connection can be read",
                 !Read_All(scheme, Url("http", "10.0.2.2:1", "/"), text));
    // From here on Resolves is used: these URLs must be refused by Get_Readable itself, before a
    // reader is opened.
    checks.Check(std::string(Invalid_Name) + " resolves",
                 !Resolves(scheme, Url("http", Invalid_Name, "/")));
    checks.Check("ftp:// resolves", !Resolves(scheme, Url("ftp", Fixture, "/")));
    checks.Check("port 0 resolves",
                 !Resolves(scheme, Url("http", std::string(Fixture) + ":0", "/")));
    checks.Check("a user name resolves",
                 !Resolves(scheme, Url("http", "user@" + std::string(Fixture), "/")));
    return checks.Passed();
}

} // namespace Vorn::Tests::Network
