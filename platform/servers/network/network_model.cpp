// The simulated network's hosts and their services.
#include "platform/servers/network/network_model.hpp"

#include <algorithm>
#include <cstdio>

#include "platform/servers/network/network_dns.hpp"

namespace Vorn::Platform::Network::Model {

namespace {

// Plays the hosts of the simulated network in memory. Listener_On picks the service for a host and
// port, and a Connection made with it runs that service inside Write, leaving the output in a
// queue that Read drains. A Datagram_Endpoint works the same way with whole datagrams, passing
// those for the name server to Answer_Query. Nothing runs between calls: an answer is complete
// before the write or send that caused it returns.
Address Parsed(std::string_view text) {
    // There is no check for a text that fails to parse, so pass only constants known to be valid
    // addresses.
    return *Addresses::Parse(text);
}

Dns::Resource_Record A_Record(std::string_view name, std::string_view address) {
    const Address value = Parsed(address);
    return {std::string(name),
            Dns::Type_A,
            Dns::Class_IN,
            3600,
            {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
             static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)}};
}

} // namespace

std::string Hello_Text() {
    return "Hello from the http fixture.\n";
}

std::string Big_Text() {
    std::string text;
    // Each line is 40 bytes: five digits, 34 letters and the newline, so the document has 20000
    // bytes and takes more than one read of a segment.
    text.reserve(500 * 40);
    for (int line = 1; line <= 500; ++line) {
        char number[8];
        std::snprintf(number, sizeof number, "%05d", line);
        text += number;
        text.append(34, 'x');
        text += '\n';
    }
    return text;
}

bool Answers_Echo(Address host) {
    return host == Parsed(Gateway) || host == Parsed(Name_Server) || host == Parsed(Fixture_Host) ||
           host == Parsed("127.0.0.1");
}

Listener Listener_On(Address host, std::uint16_t port) {
    if (host != Parsed(Fixture_Host))
        return Listener::NOBODY;
    if (port == 7)
        return Listener::ECHO;
    if (port == 80)
        return Listener::HTTP;
    return Listener::NOBODY;
}

// The name server ------------------------------------------------------------------------------

std::optional<std::vector<std::uint8_t>> Answer_Query(std::span<const std::uint8_t> query) {
    if (query.size() < 12)
        return std::nullopt;
    Dns::Message answer;
    // Identifier and flags come straight from the bytes, before parsing, so that a format error
    // can still carry the identifier of a query that does not parse.
    answer.Identifier = static_cast<std::uint16_t>(query[0] << 8 | query[1]);
    const auto flags = static_cast<std::uint16_t>(query[2] << 8 | query[3]);
    // Of the query's flags only the recursion-desired bit is copied: a query with 0x0100 gets
    // 0x8580.
    answer.Flags = Dns::Flag_Response | Dns::Flag_Authoritative | Dns::Flag_Recursion_Available |
                   (flags & Dns::Flag_Recursion_Desired);
    const auto message = Dns::Read(query);
    // A message that is itself a response is refused too. The error goes out as a bare header,
    // since no question has been added yet.
    if (!message || (message->Flags & Dns::Flag_Response) != 0 || message->Questions.size() != 1) {
        answer.Flags |= Dns::Rcode_Format_Error;
        return Dns::Write(answer);
    }
    const Dns::Question& question = message->Questions.front();
    answer.Questions.push_back(question);
    const bool root = question.Name.empty();
    // Canonical_Name refuses an empty name, so the root has to go round it.
    const auto name = root ? std::optional<std::string>("") : Dns::Canonical_Name(question.Name);
    if (!name || question.Class != Dns::Class_IN) {
        answer.Flags |= Dns::Rcode_Format_Error;
        return Dns::Write(answer);
    }
    if (root && question.Type == Dns::Type_NS) {
        answer.Answers.push_back(
            {"", Dns::Type_NS, Dns::Class_IN, 86400, *Dns::Name_Data(Name_Server_Name)});
        answer.Additionals.push_back(A_Record(Name_Server_Name, Name_Server));
    } else if (*name == Fixture_Name) {
        // A known name asked for another type gets no records and no error code, which says that
        // the name exists. The record repeats the name as it was asked, capitals included; only
        // the comparison uses the canonical form.
        if (question.Type == Dns::Type_A)
            answer.Answers.push_back(A_Record(question.Name, Fixture_Host));
    } else if (*name == Name_Server_Name) {
        if (question.Type == Dns::Type_A)
            answer.Answers.push_back(A_Record(question.Name, Name_Server));
    } else if (!root) {
        // The network has no way out: every other name is unknown (those under ".invalid" too,
        // which no name server resolves).
        answer.Flags |= Dns::Rcode_Name_Error;
    }
    auto bytes = Dns::Write(answer);
    if (!bytes) {
        answer.Answers.clear();
        answer.Additionals.clear();
        answer.Flags |= Dns::Rcode_Format_Error;
        return Dns::Write(answer);
    }
    return bytes;
}

// Connections ----------------------------------------------------------------------------------

bool Connection::Write(std::span<const std::uint8_t> bytes) {
    if (released_)
        return false;
    switch (listener_) {
    case Listener::ECHO:
        // Echoed bytes are taken whole or not at all. The queue never grows past the limit here,
        // so the subtraction cannot wrap.
        if (bytes.size() > Connection_Buffer - waiting_.size())
            return false;
        waiting_.insert(waiting_.end(), bytes.begin(), bytes.end());
        return true;
    case Listener::HTTP: {
        if (service_closed_)
            return true; // the server closed; what comes now is lost
        // The request reader is kept between calls, so a request may arrive in pieces over several
        // writes.
        const auto state = request_.Feed(bytes);
        if (state == Http::Messages::Request_Reader::State::Reading)
            return true;
        std::string response;
        if (state == Http::Messages::Request_Reader::State::Failed)
            response = Http::Messages::Response(400, "Bad Request", request_.Reason() + "\n");
        else if (request_.Got().Method != "GET")
            response = Http::Messages::Response(405, "Method Not Allowed", "only GET is served\n");
        else if (request_.Got().Target == "/hello.txt")
            response = Http::Messages::Response(200, "OK", Hello_Text());
        else if (request_.Got().Target == "/big")
            response = Http::Messages::Response(200, "OK", Big_Text());
        else
            response = Http::Messages::Response(404, "Not Found", "no such document\n");
        waiting_.insert(waiting_.end(), response.begin(), response.end());
        // One response is served per connection. Read still hands out the queued bytes first and
        // reports the end only when they are gone.
        service_closed_ = true;
        return true;
    }
    case Listener::NOBODY:
        break;
    }
    return false;
}

std::optional<std::size_t> Connection::Read(std::span<std::uint8_t> into) {
    if (waiting_.empty()) {
        // Zero tells the client that nothing more will come, while an empty result tells it to
        // wait. An echo connection never closes by itself, so it reaches zero only after Release.
        if (service_closed_ || released_)
            return std::size_t{0};
        return std::nullopt;
    }
    // A release does not discard queued bytes; they can still be read, at most 1460 at a time.
    const std::size_t count = std::min({into.size(), waiting_.size(), Segment_Size});
    std::copy_n(waiting_.begin(), count, into.begin());
    waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(count));
    return count;
}

// Datagrams ------------------------------------------------------------------------------------

bool Datagram_Endpoint::Send(std::span<const std::uint8_t> bytes, bool& answered) {
    answered = false;
    if (released_)
        return false;
    // Only port 53 of the name server answers; datagrams to any other place count as sent and are
    // lost.
    if (host_ != Parsed(Name_Server) || port_ != 53)
        return true;
    auto answer = Answer_Query(bytes);
    if (!answer)
        return true;
    // Makes room first, so the queue never holds more than 64 answers and the newest one is always
    // kept.
    if (waiting_.size() >= Datagram_Queue)
        waiting_.pop_front();
    waiting_.push_back(std::move(*answer));
    answered = true;
    return true;
}

std::size_t Datagram_Endpoint::Receive(std::span<std::uint8_t> into) {
    if (waiting_.empty())
        return 0;
    // The datagram leaves the queue whole, even when into is shorter: a 100-byte answer read into
    // 40 bytes loses its last 60.
    const std::vector<std::uint8_t> datagram = std::move(waiting_.front());
    waiting_.pop_front();
    const std::size_t count = std::min(into.size(), datagram.size());
    std::copy_n(datagram.begin(), count, into.begin());
    return count;
}

} // namespace Vorn::Platform::Network::Model
