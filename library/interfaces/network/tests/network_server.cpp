// The network family's test server: a small simulated network served through the generated
// server units. Its hosts:
//   10.0.2.40    "echo.test"  ports 7 (echo) and 80 (web pages); an echo comes back in 3
//   192.168.7.9  "far.test"   port 7; an echo comes back in 250
// Connections give back what is written to them; datagram channels give back each datagram
// sent, whole or cut to the buffer. Objects, by number:
//   0 the status: address 10.0.2.15/24, gateway 10.0.2.2, name servers 10.0.2.3 and 9.9.9.9
//   1 the resolver of the names above
//   2 the remote hosts, every host
//   3 the HTTP service: its schemes read the pages of port 80 ("/index.html" on echo.test)
//   4 a status served by hand: Local_Address answers a length of 0, Prefix_Length 16#8000_0000#,
//     Gateway a length of 9 with the 3 bytes "abc", Name_Server_Count no word
//   5 a resolver served by hand whose Resolve answers without a cap
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "library/interfaces/files/scheme_server.hpp"
#include "library/interfaces/network/connection_server.hpp"
#include "library/interfaces/network/datagram_server.hpp"
#include "library/interfaces/network/host_server.hpp"
#include "library/interfaces/network/http_server.hpp"
#include "library/interfaces/network/remote_hosts_server.hpp"
#include "library/interfaces/network/resolver_server.hpp"
#include "library/interfaces/network/service_server.hpp"
#include "library/interfaces/network/status.hpp"
#include "library/interfaces/network/status_server.hpp"
#include "library/interfaces/streams/tests/byte_streams.hpp"
#include "library/kernel/system_calls.hpp"
#include "testing/harness/raw_object.hpp"
#include "testing/harness/test_server.hpp"

namespace {

namespace SC = Vorn::System_Calls;
namespace Harness = Vorn::Testing::Harness;
namespace Network = Vorn::Interfaces::Network;
namespace Files = Vorn::Interfaces::Files;
namespace Streams = Vorn::Interfaces::Streams;
namespace Test_Streams = Vorn::Interfaces::Test_Streams;
using Vorn::Invocation::Cap;
using Vorn::Invocation::Invocation_Record;

// The one context in which the objects below are attached and from which their caps are made. A
// call on the network travels through it: a resolver or Net_Remote_Hosts gives a Net_Host, that
// gives a Port_Service, and that gives a connection or a datagram channel, each made new and
// attached on the spot.
Vorn::Server::Server_Context context;

// The common way out for a request the network cannot meet. It throws out of the running
// operation, and being noreturn it lets functions such as Get_Host end without a return value.
[[noreturn]] void Refuse(const std::string& why) {
    throw std::runtime_error("test network: " + why);
}

// A dotted address as a number; anything else is refused.
std::uint32_t Address_Of(std::string_view text) {
    std::uint32_t address = 0;
    int parts = 0;
    std::size_t at = 0;
    while (parts < 4) {
        std::uint32_t part = 0;
        std::size_t digits = 0;
        // At most three digits are taken, so part stays below 1000 and cannot overflow. In
        // "1234.0.0.1" the loop stops before the 4, which is then refused as it is not a dot.
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 3) {
            part = part * 10 + static_cast<std::uint32_t>(text[at] - '0');
            ++at;
            ++digits;
        }
        // Catches an empty part, as in "10..2.40", and a part such as 256 that would spill into
        // the byte above it.
        if (digits == 0 || part > 255)
            Refuse("not an address: " + std::string(text));
        address = address << 8 | part;
        // A dot is required after the first three parts only; what follows the fourth is checked
        // after the loop.
        if (++parts < 4) {
            if (at >= text.size() || text[at] != '.')
                Refuse("not an address: " + std::string(text));
            ++at;
        }
    }
    // Text left over after four good parts, such as a fifth part or a port, makes the whole
    // address invalid.
    if (at != text.size())
        Refuse("not an address: " + std::string(text));
    return address;
}

std::uint32_t Mask(std::int32_t prefix_length) {
    if (prefix_length < 0 || prefix_length > 32)
        Refuse("a prefix length of " + std::to_string(prefix_length));
    // Prefix 0 has a case of its own because shifting a 32-bit value by 32 is undefined. A length
    // of 24 shifts by 8 and gives 0xFFFFFF00; 32 shifts by 0 and keeps every bit.
    return prefix_length == 0 ? 0 : ~std::uint32_t{0} << (32 - prefix_length);
}

Test_Streams::Bytes Bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

struct Simulated_Host {
    std::string Name;
    std::string Address;
    std::int32_t Echo_Time = 0;
    // A port with an empty page map still exists: Get_Service asks only for the key, and only
    // Web_Scheme looks at the pages.
    std::map<std::int32_t, std::map<std::string, std::string>> Ports; // port: its pages
};

const std::vector<Simulated_Host>& Hosts() {
    // Built once and never changed. Net_Host keeps references to these elements, so they must stay
    // where they are for as long as the server runs.
    static const std::vector<Simulated_Host> hosts = {
        {"echo.test", "10.0.2.40", 3, {{7, {}}, {80, {{"/index.html", "<p>echo</p>"}}}}},
        {"far.test", "192.168.7.9", 250, {{7, {}}}},
    };
    return hosts;
}

// Both directions of a connection meet in pending_: Write appends at the end and Read takes from
// the front, so bytes come back in the order they were written, without regard to where one write
// ended and the next began.
class Echo_Connection final : public Network::Connection::Server::Connection_Interface {
  public:
    Cap Reader_Cap() override { return View(Network::Connection::Reader_Interface); }
    Cap Writer_Cap() override { return View(Network::Connection::Writer_Interface); }
    Cap Stream_Cap() override { return View(Network::Connection::Stream_Interface); }
    Cap Resource_Cap() override { return View(Network::Connection::Resource_Interface); }
    Cap Connection_Cap() override {
        return Network::Connection::Server::Interface_Cap_Of(context, *this);
    }
    std::uint64_t Read(std::span<std::uint8_t> data) override {
        // Takes no more than is waiting and does not block. After a write of 5 bytes a read into 3
        // gives the first 3 and leaves 2; with nothing pending the count is 0.
        const std::size_t count = std::min(data.size(), pending_.size());
        std::copy_n(pending_.begin(), count, data.begin());
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(count));
        return count;
    }
    void Write(std::span<const std::uint8_t> data) override {
        pending_.insert(pending_.end(), data.begin(), data.end());
    }
    // Nothing is freed here, as the deque connections goes on owning the object.
    void Release() override {}

  private:
    // Each view is a cap for another interface of this same object, so bytes written through the
    // writer view can be read through the reader view.
    Cap View(std::uint64_t id) { return Network::Connection::Server::Cap_Of(context, *this, id); }
    std::vector<std::uint8_t> pending_;
};

// Unlike a connection, this keeps the bounds between sends: each Send becomes one entry of queue_,
// and each Receive uses up exactly one entry.
class Echo_Datagram final : public Network::Datagram::Server::Datagram_Interface {
  public:
    Cap Resource_Cap() override {
        return Network::Datagram::Server::Cap_Of(context, *this,
                                                 Network::Datagram::Resource_Interface);
    }
    Cap Datagram_Cap() override {
        return Network::Datagram::Server::Interface_Cap_Of(context, *this);
    }
    void Release() override {}
    void Send(std::span<const std::uint8_t> data) override {
        queue_.emplace_back(data.begin(), data.end());
    }
    // The oldest datagram, cut to the buffer; 0 when none waits.
    std::uint64_t Receive(std::span<std::uint8_t> data) override {
        if (queue_.empty())
            return 0;
        // The bytes are moved out before pop_front destroys the entry that held them.
        const std::vector<std::uint8_t> datagram = std::move(queue_.front());
        queue_.pop_front();
        // What does not fit is dropped with the datagram. If 5 bytes are received into a buffer of
        // 3, the other 2 are gone and the next Receive starts on the next datagram. An empty
        // datagram also gives 0.
        const std::size_t count = std::min(data.size(), datagram.size());
        std::copy_n(datagram.begin(), count, data.begin());
        return count;
    }
    void Notify(Cap item) override { notify_ = item; }

  private:
    std::deque<std::vector<std::uint8_t>> queue_;
    Cap notify_ = 0;
};

// These deques own the objects made while serving. Nothing takes an entry out, so an object lives
// as long as the process, and the unique_ptr keeps it at one address however the deque grows.
std::deque<std::unique_ptr<Echo_Connection>> connections;
std::deque<std::unique_ptr<Echo_Datagram>> datagrams;

// Holds no port number: once Get_Service has found the port, every service behaves alike, so a
// connection to port 80 echoes as well. Pages are read through Web_Scheme only.
class Port_Service final : public Network::Service::Server::Service_Interface {
  public:
    Cap Service_Cap() override {
        return Network::Service::Server::Interface_Cap_Of(context, *this);
    }
    // Each call makes a connection with its own empty buffer, so two connections never see each
    // other's bytes.
    Network::Connection::Client::Connection_Client Connect() override {
        Echo_Connection& connection =
            *connections.emplace_back(std::make_unique<Echo_Connection>());
        // The object must be attached before a cap of it is asked for, since a server unit refuses
        // caps of objects it does not serve. The other makers in this file keep the same order.
        Network::Connection::Server::Attach(context, connection);
        return Network::Connection::Client::Connection_Client::To_Client(
            connection.Connection_Cap());
    }
    Network::Datagram::Client::Datagram_Client Open_Datagram() override {
        Echo_Datagram& datagram = *datagrams.emplace_back(std::make_unique<Echo_Datagram>());
        Network::Datagram::Server::Attach(context, datagram);
        return Network::Datagram::Client::Datagram_Client::To_Client(datagram.Datagram_Cap());
    }
};

std::deque<std::unique_ptr<Port_Service>> services;

class Net_Host final : public Network::Host::Server::Host_Interface {
  public:
    explicit Net_Host(const Simulated_Host& host) : host_(host) {}
    Cap Host_Cap() override { return Network::Host::Server::Interface_Cap_Of(context, *this); }
    std::string Address() override { return host_.Address; }
    Network::Service::Client::Service_Client Get_Service(std::int32_t port) override {
        // The port is checked before anything is made, so a refused request leaves no service
        // behind.
        if (!host_.Ports.contains(port))
            Refuse(host_.Name + " has no port " + std::to_string(port));
        Port_Service& service = *services.emplace_back(std::make_unique<Port_Service>());
        Network::Service::Server::Attach(context, service);
        return Network::Service::Client::Service_Client::To_Client(service.Service_Cap());
    }
    std::int32_t Echo(std::int32_t limit) override {
        // No time passes here; the fixed echo time is only compared with the limit. For echo.test
        // a limit of 3 succeeds and 2 is refused, and far.test needs at least 250.
        if (host_.Echo_Time > limit)
            Refuse("no echo within " + std::to_string(limit));
        return host_.Echo_Time;
    }

  private:
    // Refers to an element of Hosts(), which outlives this object.
    const Simulated_Host& host_;
};

std::deque<std::unique_ptr<Net_Host>> hosts;

// Shared by the resolver and the remote hosts. Each lookup makes a new Net_Host, so asking twice
// for one host gives two objects with the same data.
Network::Host::Client::Host_Client Host_Client_Of(const Simulated_Host& host) {
    Net_Host& served = *hosts.emplace_back(std::make_unique<Net_Host>(host));
    Network::Host::Server::Attach(context, served);
    return Network::Host::Client::Host_Client::To_Client(served.Host_Cap());
}

// A range of addresses that can be reached, kept as a network and a mask. network_ must have no
// bits outside mask_, or the comparison in Get_Host could never succeed; Restrict keeps this by
// masking the address first.
class Net_Remote_Hosts final : public Network::Remote_Hosts::Server::Remote_Hosts_Interface {
  public:
    Net_Remote_Hosts(std::uint32_t network, std::uint32_t mask) : network_(network), mask_(mask) {}
    Cap Remote_Hosts_Cap() override {
        return Network::Remote_Hosts::Server::Interface_Cap_Of(context, *this);
    }
    Network::Host::Client::Host_Client Get_Host(std::string_view address) override {
        const std::uint32_t wanted = Address_Of(address);
        // Reach is tested before the host list, so an address outside the range gets the same
        // answer whether or not a host is there. With mask 0 every address passes.
        if ((wanted & mask_) != network_)
            Refuse(std::string(address) + " is out of reach");
        for (const Simulated_Host& host : Hosts())
            if (Address_Of(host.Address) == wanted)
                return Host_Client_Of(host);
        Refuse("no host at " + std::string(address));
    }
    // Only narrower: the new prefix must lie inside this one.
    Network::Remote_Hosts::Client::Remote_Hosts_Client
    Restrict(std::string_view address, std::int32_t prefix_length) override;

  private:
    std::uint32_t network_;
    std::uint32_t mask_;
};

std::deque<std::unique_ptr<Net_Remote_Hosts>> remote_hosts;

// Defined after the class because it stores the new object in remote_hosts, which is declared only
// once the class is complete.
Network::Remote_Hosts::Client::Remote_Hosts_Client
Net_Remote_Hosts::Restrict(std::string_view address, std::int32_t prefix_length) {
    // Joining the old mask means the range can never grow. Asking a /24 for a /16 keeps the /24.
    const std::uint32_t mask = Mask(prefix_length) | mask_;
    const std::uint32_t network = Address_Of(address) & mask;
    if ((network & mask_) != network_)
        Refuse(std::string(address) + " is out of reach");
    Net_Remote_Hosts& narrower =
        *remote_hosts.emplace_back(std::make_unique<Net_Remote_Hosts>(network, mask));
    Network::Remote_Hosts::Server::Attach(context, narrower);
    return Network::Remote_Hosts::Client::Remote_Hosts_Client::To_Client(
        narrower.Remote_Hosts_Cap());
}

class Net_Resolver final : public Network::Resolver::Server::Resolver_Interface {
  public:
    Cap Resolver_Cap() override {
        return Network::Resolver::Server::Interface_Cap_Of(context, *this);
    }
    Network::Host::Client::Host_Client Resolve(std::string_view name) override {
        for (const Simulated_Host& host : Hosts())
            if (host.Name == name)
                return Host_Client_Of(host);
        Refuse("no host named " + std::string(name));
    }
};

class Net_Status final : public Network::Status::Server::Status_Interface {
  public:
    Cap Status_Cap() override { return Network::Status::Server::Interface_Cap_Of(context, *this); }
    std::string Local_Address() override { return "10.0.2.15"; }
    std::int32_t Prefix_Length() override { return 24; }
    std::string Gateway() override { return "10.0.2.2"; }
    std::int32_t Name_Server_Count() override { return 2; }
    // Indexes run from 1 to Name_Server_Count, so 0 and 3 are refused.
    std::string Name_Server(std::int32_t index) override {
        if (index == 1)
            return "10.0.2.3";
        if (index == 2)
            return "9.9.9.9";
        Refuse("no name server " + std::to_string(index));
    }
};

// Pages by URL: "http://" and a host's name or address, then the page's path.
class Web_Scheme final : public Files::Scheme::Server::Scheme_Interface {
  public:
    Cap Scheme_Cap() override { return Files::Scheme::Server::Interface_Cap_Of(context, *this); }
    Streams::Readable::Client::Readable_Client Get_Readable(std::string_view location) override {
        constexpr std::string_view Prefix = "http://";
        if (!location.starts_with(Prefix))
            Refuse("not a URL: " + std::string(location));
        location.remove_prefix(Prefix.size());
        const std::size_t slash = location.find('/');
        const std::string_view name = location.substr(0, slash);
        const std::string path(slash == std::string_view::npos ? "/" : location.substr(slash));
        for (const Simulated_Host& host : Hosts()) {
            if (host.Name != name && host.Address != name)
                continue;
            const auto port = host.Ports.find(80);
            // The first host that matches decides the answer: far.test has no port 80, so its URLs
            // are refused here and the search does not go on.
            if (port == host.Ports.end())
                Refuse(host.Name + " serves no pages");
            const auto page = port->second.find(path);
            if (page == port->second.end())
                Refuse("no page " + path);
            // Captured by value below, so the function handed to the stream owns its text and does
            // not refer to locals of this call.
            const std::string body = page->second;
            return Streams::Readable::Client::Readable_Client::To_Client(
                Test_Streams::Byte_Readable::Make(context, [body] {
                    return Bytes(body);
                }).Readable_Cap());
        }
        Refuse("no host " + std::string(name));
    }
};

std::deque<std::unique_ptr<Web_Scheme>> schemes;

class Net_Http final : public Network::Http::Server::Http_Interface {
  public:
    Cap Http_Cap() override { return Network::Http::Server::Interface_Cap_Of(context, *this); }
    Files::Scheme::Client::Scheme_Client
    Get_Scheme(Network::Remote_Hosts::Remote_Hosts_Object& hosts,
               Network::Resolver::Resolver_Object& resolver) override {
        // Both objects only have to be present, as the scheme reads its pages straight from
        // Hosts(). In this function hosts is the parameter, which hides the deque of the same
        // name.
        if (hosts.Remote_Hosts_Cap() == 0 || resolver.Resolver_Cap() == 0)
            Refuse("a scheme needs remote hosts and a resolver");
        Web_Scheme& scheme = *schemes.emplace_back(std::make_unique<Web_Scheme>());
        Files::Scheme::Server::Attach(context, scheme);
        return Files::Scheme::Client::Scheme_Client::To_Client(scheme.Scheme_Cap());
    }
};

// Outside main so that the Gateway handler, which captures nothing, can name it. Its size is 3,
// with no closing zero byte.
std::uint8_t abc[] = {'a', 'b', 'c'};

} // namespace

int main() {
    // The harness starts before any object is attached or offered.
    Harness::Start_Test_Server(context);

    static Net_Status status;
    static Net_Resolver resolver;
    // Network 0 with mask 0 lets every address through; narrower ranges are derived from it by
    // Restrict.
    static Net_Remote_Hosts every_host(0, 0);
    static Net_Http http;
    Network::Status::Server::Attach(context, status);
    Network::Resolver::Server::Attach(context, resolver);
    Network::Remote_Hosts::Server::Attach(context, every_host);
    Network::Http::Server::Attach(context, http);
    // The order of the Offer calls gives the objects their numbers, from 0 here to 5 for capless
    // below. Moving or inserting one renumbers those after it for the clients.
    Harness::Offer(status.Status_Cap());
    Harness::Offer(resolver.Resolver_Cap());
    Harness::Offer(every_host.Remote_Hosts_Cap());
    Harness::Offer(http.Http_Cap());

    namespace S = Network::Status;
    // Served by hand because a Status_Interface object returns typed values and could not give
    // such replies: 0x80000000 is one more than the largest std::int32_t, and a std::string's
    // length agrees with its bytes.
    static Harness::Raw_Object raw(
        context, S::Status_Interface,
        {{S::Local_Address_Endpoint,
          [](const Invocation_Record&, Invocation_Record& reply) { SC::Send_Word(reply, 0); }},
         {S::Prefix_Length_Endpoint,
          [](const Invocation_Record&, Invocation_Record& reply) {
              SC::Send_Word(reply, 0x8000'0000);
          }},
         {S::Gateway_Endpoint,
          [](const Invocation_Record&, Invocation_Record& reply) {
              // Announces 9 bytes while the buffer after it carries 3, so a client that relies on
              // the length alone would read past what came.
              SC::Send_Word(reply, 9);
              SC::Send_Buffer(reply, sizeof abc, abc, false);
          }},
         {S::Name_Server_Count_Endpoint, nullptr},
         {S::Name_Server_Endpoint, nullptr}});
    Harness::Offer(raw.Interface_Cap());

    static Harness::Raw_Object capless(context, Network::Resolver::Resolver_Interface,
                                       {{Network::Resolver::Resolve_Endpoint, nullptr}});
    Harness::Offer(capless.Interface_Cap());

    // Comes last, when every object has been attached and offered.
    Harness::Serve(context);
}
