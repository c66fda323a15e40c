// The probe of the network stand-ins' test: the cases of the system's network self tests, run
// through the generated clients against the network, the resolver and http. Its launch call
// brings the network's status and remote hosts, the resolver, http, a clock, and the
// create-endpoint and create-signal caps.
#include <array>
#include <string>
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
#include "library/interfaces/processes/signalled.hpp"
#include "library/interfaces/streams/readable_client.hpp"
#include "library/interfaces/streams/releasable_reader_client.hpp"
#include "library/interfaces/time/clock_client.hpp"
#include "library/kernel/system_calls.hpp"
#include "library/kernel/system_calls_server.hpp"
#include "testing/standins/standin_probe.hpp"

namespace {

namespace NI = Vorn::Interfaces::Network;
namespace Streams = Vorn::Interfaces::Streams;
using namespace Vorn::Testing::Standin_Probe;

// Both names are used by the resolver check and the http check, so the two test the same known and
// unknown host.
const std::string Fixture_Name = "fixture.vorn.test";
const std::string Unknown_Name = "nowhere.invalid";

std::string Big_Text() {
    std::string text;
    for (int line = 1; line <= 500; ++line) {
        std::string number = std::to_string(line);
        text += std::string(5 - number.size(), '0') + number + std::string(34, 'x') + "\n";
    }
    return text;
}

// The document at the URL read in chunks of 1024 bytes; false when a call fails on the way.
bool Read_All(Vorn::Interfaces::Files::Scheme::Client::Scheme_Client& scheme,
              const std::string& url, std::string& text) {
    // Cleared first, so a failed read cannot leave the previous document behind to be compared.
    // After a failure it may hold a part of the text, so callers test the result before the text.
    text.clear();
    try {
        Streams::Readable::Client::Readable_Client readable = scheme.Get_Readable(url);
        Streams::Releasable_Reader::Client::Releasable_Reader_Client reader =
            readable.Open_Reader();
        std::array<std::uint8_t, 1024> chunk{};
        for (;;) {
            const std::uint64_t count = reader.Read(chunk);
            // A count of 0 is the end of the document. A short chunk is not, so only the bytes
            // counted are appended.
            if (count == 0)
                break;
            text.append(reinterpret_cast<const char*>(chunk.data()), count);
        }
        reader.Release_And_Close();
        readable.Close();
        return true;
    } catch (const Vorn::Interfaces::Objects::Invocation_Error&) {
        return false;
    }
}

namespace SC = Vorn::System_Calls;

// The signal bits waiting on the probe's default queue, without waiting; 0 when none waits.
Word Take_Signals() {
    // Made on the first call and kept, so later calls look at the queue through the same receive
    // cap.
    static Cap receive = 0;
    if (receive == 0)
        receive = SC::Server::Create_Receive_Cap(SC::Create_Endpoint_Capability());
    Vorn::Invocation::Invocation_Record record;
    SC::Initialize_Receive(record, receive);
    // Without the blocking flag the call returns at once when nothing waits. That shows up as a
    // failure, which is read below as no signal.
    Vorn::Invocation::Clear_Flag(record, Vorn::Invocation::Invocation_Flag::BLOCK);
    SC::Receive_Words(record, 8);
    SC::Invoke_Capability(record);
    // A message for any other endpoint also gives 0, so its first word is not mistaken for signal
    // bits.
    if (Vorn::Invocation::Failed(record) ||
        record.Endpoint() != Vorn::Interfaces::Processes::Signalled::Signal_Endpoint)
        return 0;
    return SC::Get_Word_32(record, 0);
}

// Only asks for the readable and opens no reader, so a false result means the URL was turned down
// at that first step. Failure gives "none" when the call went through.
bool Resolves(Vorn::Interfaces::Files::Scheme::Client::Scheme_Client& scheme,
              const std::string& url) {
    return Failure([&] { scheme.Get_Readable(url).Close(); }) == "none";
}

// Runs the checks in order. Each one leaves what it saw in its text, for the report, and returns
// whether that was right; a refused call shows up as the full name of the method that failed.
void Run(Cap status_cap, Cap hosts_cap, Cap resolver_cap, Cap http_cap, Cap clock_cap) {
    NI::Status::Client::Status_Client status(status_cap);
    NI::Remote_Hosts::Client::Remote_Hosts_Client hosts(hosts_cap);
    NI::Resolver::Client::Resolver_Client resolver(resolver_cap);
    NI::Http::Client::Http_Client http(http_cap);
    Vorn::Interfaces::Time::Clock::Client::Clock_Client clock(clock_cap);

    Check("the local address is configured after a while", [&](std::string& what) {
        const std::uint64_t start = clock.Monotonic();
        std::string address;
        // Polls, because the address is empty until the network has configured it. After five
        // seconds the loop gives up, and the empty address fails the comparison.
        while ((address = status.Local_Address()).empty() &&
               clock.Monotonic() - start < 5'000'000'000) {
        }
        what = "'" + address + "'";
        return address == "10.0.2.15";
    });
    // Gathers every answer in one string, so a single comparison covers them all. Name server 2
    // must fail, as the servers are numbered from 1 and there is one.
    Check("the status gives the gateway and one name server", [&](std::string& what) {
        what = status.Gateway() + " " + std::to_string(status.Name_Server_Count()) + " " +
               status.Name_Server(1) + "/" + std::to_string(status.Prefix_Length()) + " " +
               Failure([&] { status.Name_Server(2); });
        return what == "10.0.2.2 1 10.0.2.3/24 Network.Status.Name_Server";
    });
    // An echo returns its round trip in milliseconds, so the checks are upper bounds and not exact
    // times. The space in the expected start keeps a longer address with the same beginning from
    // matching.
    Check("hosts answer echoes within the limit", [&](std::string& what) {
        NI::Host::Client::Host_Client gateway = hosts.Get_Host("10.0.2.2");
        NI::Host::Client::Host_Client loopback = hosts.Get_Host("127.0.0.1");
        const int to_gateway = gateway.Echo(2000);
        const int to_loopback = loopback.Echo(2000);
        what = gateway.Address() + " " + std::to_string(to_gateway) + " " +
               std::to_string(to_loopback);
        gateway.Close();
        loopback.Close();
        return what.starts_with("10.0.2.2 ") && to_gateway <= 2000 && to_loopback <= 2000;
    });
    Check("an echo from nobody is refused once its limit has passed, never before",
          [&](std::string& what) {
              NI::Host::Client::Host_Client nobody = hosts.Get_Host("10.0.2.99");
              // Read before the call, so the measured time covers the whole hold. The division
              // rounds down: 299.9 ms counts as 299 and fails, which is what "never before" asks
              // for. There is no upper bound on the wait.
              const std::uint64_t start = clock.Monotonic();
              const std::string refused = Failure([&] { nobody.Echo(300); });
              const std::uint64_t waited_ms = (clock.Monotonic() - start) / 1'000'000;
              nobody.Close();
              what = refused + " after " + std::to_string(waited_ms) + " ms";
              return refused == "Network.Host.Echo" && waited_ms >= 300;
          });
    Check("texts that are not addresses are refused", [&](std::string& what) {
        // Three parts instead of four, a part above 255, an empty text, a host name, and a
        // trailing space. A text wrongly accepted would add "none;" and show its place in the
        // list.
        for (const char* text : {"10.0.2", "10.0.2.256", "", "fixture.vorn.test", "10.0.2.2 "})
            what += Failure([&] { hosts.Get_Host(text).Close(); }) + ";";
        return what == "Network.Remote_Hosts.Get_Host;Network.Remote_Hosts.Get_Host;"
                       "Network.Remote_Hosts.Get_Host;Network.Remote_Hosts.Get_Host;"
                       "Network.Remote_Hosts.Get_Host;";
    });
    Check("restricted sets give only the hosts of every prefix", [&](std::string& what) {
        NI::Remote_Hosts::Client::Remote_Hosts_Client inside = hosts.Restrict("10.0.2.0", 24);
        // Restricting a set again keeps its earlier prefix. These two do not overlap, so the call
        // succeeds but the resulting set holds no host at all, and even the gateway is refused
        // from it.
        NI::Remote_Hosts::Client::Remote_Hosts_Client outside = inside.Restrict("192.168.0.0", 16);
        const std::string gateway = Failure([&] { inside.Get_Host("10.0.2.2").Close(); });
        const std::string far = Failure([&] { inside.Get_Host("8.8.8.8").Close(); });
        const std::string none = Failure([&] { outside.Get_Host("10.0.2.2").Close(); });
        // The address refused by the restricted set is accepted by the unrestricted one, which
        // shows that restricting did not change the original. Getting a host does not need it to
        // answer.
        const std::string root = Failure([&] { hosts.Get_Host("8.8.8.8").Close(); });
        // One more than the longest prefix length, 32.
        const std::string bad = Failure([&] { hosts.Restrict("10.0.2.0", 33).Close(); });
        what = gateway + " " + far + " " + none + " " + root + " " + bad;
        inside.Close();
        outside.Close();
        return what == "none Network.Remote_Hosts.Get_Host Network.Remote_Hosts.Get_Host none "
                       "Network.Remote_Hosts.Restrict";
    });
    Check("the name server answers the root query over datagrams and signals the answer",
          [&](std::string& what) {
              NI::Host::Client::Host_Client server = hosts.Get_Host("10.0.2.3");
              NI::Service::Client::Service_Client dns = server.Get_Service(53);
              NI::Datagram::Client::Datagram_Client endpoint = dns.Open_Datagram();
              std::array<std::uint8_t, 512> answer{};
              // The signal is set before anything is sent, or the answer could arrive with nobody
              // to tell.
              endpoint.Notify(SC::Create_Signal_Cap(17));
              // Nothing has been sent yet, so this must return 0 at once and not wait. The look at
              // the signals after it shows that setting the signal does not raise it.
              const std::uint64_t before = endpoint.Receive(answer);
              const Word signalled_before = Take_Signals();
              const std::array<std::uint8_t, 17> query = {0x12, 0x98, 0x01, 0x00, 0x00, 0x01,
                                                          0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                          0x00, 0x00, 0x02, 0x00, 0x01};
              endpoint.Send(query);
              // Looking without waiting is enough here: the network signals while it handles the
              // send, so the bit is there once that call has returned.
              const Word signalled = Take_Signals();
              const std::uint64_t count = endpoint.Receive(answer);
              endpoint.Release();
              // The client still holds its cap after the release, so this reaches the endpoint and
              // must be refused by it.
              const std::string after_release = Failure([&] { endpoint.Send(query); });
              const std::string port_0 = Failure([&] { server.Get_Service(0).Close(); });
              what = std::to_string(before) + " " + std::to_string(count) + " " + after_release +
                     " " + port_0 + " signals " + std::to_string(signalled_before) + " " +
                     std::to_string(signalled);
              endpoint.Close();
              dns.Close();
              server.Close();
              // The cap was made with 17, so exactly bit 17 must be set, the value 131072. The
              // answer has to repeat the first two bytes of the query and have the top bit of the
              // third set, which marks a response in DNS.
              return before == 0 && signalled_before == 0 && signalled == Word{1} << 17 &&
                     count >= 4 && answer[0] == 0x12 && answer[1] == 0x98 &&
                     (answer[2] & 0x80) != 0 && after_release == "Network.Datagram.Send" &&
                     port_0 == "Network.Host.Get_Service";
          });
    Check("the fixture echoes 3000 bytes over a connection", [&](std::string& what) {
        NI::Host::Client::Host_Client fixture = hosts.Get_Host("10.0.2.100");
        NI::Service::Client::Service_Client echo = fixture.Get_Service(7);
        NI::Connection::Client::Connection_Client connection = echo.Connect();
        std::vector<std::uint8_t> data(3000), got(3000);
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<std::uint8_t>((i + 1) % 251);
        connection.Write(data);
        std::size_t filled = 0;
        int reads = 0;
        while (filled < got.size()) {
            // Reads into the part not yet filled, since one read may bring less than was asked
            // for. A count of 0 means the connection ended early, and the total then falls short
            // of 3000.
            const std::uint64_t count = connection.Read(std::span(got).subspan(filled));
            if (count == 0)
                break;
            filled += count;
            ++reads;
        }
        connection.Release();
        // The connection is released but its cap is not yet closed, so the refusal comes from the
        // connection itself.
        const std::string after = Failure([&] { connection.Write(data); });
        connection.Close();
        NI::Host::Client::Host_Client gateway = hosts.Get_Host("10.0.2.2");
        NI::Service::Client::Service_Client port_1 = gateway.Get_Service(1);
        // Getting the service for a port where nobody listens succeeds; it is the connection that
        // must fail.
        const std::string refused = Failure([&] { port_1.Connect().Close(); });
        what = std::to_string(filled) + " bytes in " + std::to_string(reads) + " reads, " + after +
               ", " + refused;
        // More than one read is required, so the case also covers putting the data together from
        // pieces.
        return filled == 3000 && got == data && reads > 1 && after == "Network.Connection.Write" &&
               refused == "Network.Service.Connect";
    });
    Check("the resolver gives addresses and refuses unknown names", [&](std::string& what) {
        // Turns a refusal into a word, so that answers and refusals can stand side by side in one
        // string.
        const auto address_of = [&](const std::string& name) {
            try {
                NI::Host::Client::Host_Client host = resolver.Resolve(name);
                std::string address = host.Address();
                host.Close();
                return address;
            } catch (const Vorn::Interfaces::Objects::Invocation_Error&) {
                return std::string("refused");
            }
        };
        // In turn: an address given as text, the fixture's name, the same name in mixed case with
        // a final dot, a name nobody has, and a name with an empty part between two dots.
        what = address_of("10.0.2.2") + " " + address_of(Fixture_Name) + " " +
               address_of("FIXTURE.Vorn.test.") + " " + address_of(Unknown_Name) + " " +
               address_of("fixture..vorn.test");
        return what == "10.0.2.2 10.0.2.100 10.0.2.100 refused refused";
    });
    Check("http reads the fixture's documents and refuses the rest", [&](std::string& what) {
        // The scheme is given the hosts and the resolver to work with, so what it can reach
        // depends on the caps passed here.
        Vorn::Interfaces::Files::Scheme::Client::Scheme_Client scheme =
            http.Get_Scheme(hosts, resolver);
        std::string text;
        const bool hello = Read_All(scheme, "http://10.0.2.100/hello.txt", text) &&
                           text == "Hello from the http fixture.\n";
        // The same document a second time, to show that the first read and its release left the
        // scheme usable.
        const bool again = Read_All(scheme, "http://10.0.2.100/hello.txt", text) &&
                           text == "Hello from the http fixture.\n";
        // A scheme in capitals, the default port written out and a fragment must all lead to the
        // same document.
        const bool upper = Read_All(scheme, "HTTP://10.0.2.100:80/hello.txt#top", text) &&
                           text == "Hello from the http fixture.\n";
        const bool by_name = Read_All(scheme, "http://" + Fixture_Name + "/hello.txt", text) &&
                             text == "Hello from the http fixture.\n";
        // At 20,000 bytes this takes at least 20 chunks of 1024, so it tests the reading loop as
        // well.
        const bool big = Read_All(scheme, "http://10.0.2.100/big", text) && text == Big_Text();
        // These two use Read_All, so they pass whether the failure comes when the readable is
        // asked for, when it is opened or when it is read.
        const bool missing = !Read_All(scheme, "http://10.0.2.100/missing", text);
        const bool refused = !Read_All(scheme, "http://10.0.2.2:1/", text);
        const bool unknown = !Resolves(scheme, "http://" + Unknown_Name + "/");
        // This and the next two must fail on the URL alone: another scheme, port 0, and a user
        // name before the host.
        const bool ftp = !Resolves(scheme, "ftp://10.0.2.100/");
        const bool port_0 = !Resolves(scheme, "http://10.0.2.100:0/");
        const bool user = !Resolves(scheme, "http://user@10.0.2.100/");
        // The order of this list gives the signs their meaning: a minus in sixth place,
        // "+++++-+++++", says that the missing document was not refused.
        for (const bool ok :
             {hello, again, upper, by_name, big, missing, refused, unknown, ftp, port_0, user})
            what += ok ? '+' : '-';
        scheme.Close();
        return what == "+++++++++++";
    });
}

} // namespace

int main() {
    const Launch_Call call = Receive_Launch_Call();
    if (call.Caps.size() == 7) {
        // The last two caps let the program create endpoints and signals. They are set before Run
        // because the datagram check needs both.
        SC::Use_Capabilities(call.Caps[5], 0, 0, call.Caps[6]);
        Run(call.Caps[0], call.Caps[1], call.Caps[2], call.Caps[3], call.Caps[4]);
    } else {
        // With any other number of caps the indexes above would not fit, so no check runs and the
        // launch itself is reported as failed. Finish is still called.
        Result("launch", false, std::to_string(call.Caps.size()) + " caps");
    }
    Finish(call);
}
