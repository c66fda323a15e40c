// The http reader: one document fetched over one connection, its body served to one reader.
#include "platform/servers/http_reader/http_reader_main.hpp"

#include <array>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "library/interfaces/network/connection_client.hpp"
#include "library/interfaces/streams/releasable_reader_server.hpp"
#include "library/runtime/last_chance.hpp"
#include "library/server/server.hpp"
#include "platform/servers/http/http_messages.hpp"

namespace Vorn::Platform::Http_Reader {

namespace {

namespace Messages = Http::Messages;
namespace RR = Interfaces::Streams::Releasable_Reader;
using State = Messages::Response_Reader::State;

// Shared by the reader's caps, its attachment in Run and the message loop in Serve, which must all
// use the same one.
Vorn::Server::Server_Context context;

// Owns the connection and turns its raw bytes into body bytes on demand: Ask consumes the head,
// and each Read then draws on the connection only when no body bytes are waiting.
class Reader_Object final : public RR::Server::Releasable_Reader_Interface {
  public:
    explicit Reader_Object(Invocation::Cap connection) : connection_(connection) {}

    Invocation::Cap Reader_Cap() override { return Cap_For(RR::Reader_Interface); }
    Invocation::Cap Resource_Cap() override { return Cap_For(RR::Resource_Interface); }
    Invocation::Cap Releasable_Reader_Cap() override {
        return Cap_For(RR::Releasable_Reader_Interface);
    }

    // Sends the request, then reads until the response's head is read.
    void Ask(const std::string& request) {
        connection_.Write(
            std::span(reinterpret_cast<const std::uint8_t*>(request.data()), request.size()));
        // Body bytes that arrive along with the end of the head are kept in body_ for the first
        // Read.
        while (response_.Current() == State::Head && More()) {
        }
    }
    const Messages::Response_Reader& Response() const { return response_; }

    // Waits for at least one byte and returns what is there, which may be less than asked; 0 for a
    // non-empty buffer means the body is complete. If ten bytes are promised and five arrive
    // before the close, the first Read gives the five and the next one throws.
    std::uint64_t Read(std::span<std::uint8_t> data) override {
        if (released_)
            throw std::runtime_error("http_reader: the reader is released");
        while (body_.empty() && response_.Current() == State::Body && More()) {
        }
        if (response_.Current() == State::Failed)
            throw std::runtime_error("http_reader: " + response_.Reason());
        const std::size_t count = std::min(data.size(), body_.size());
        std::copy_n(body_.begin(), count, data.begin());
        body_.erase(body_.begin(), body_.begin() + static_cast<std::ptrdiff_t>(count));
        return count;
    }

    void Release() override {
        // Guarded so that a second Release does not close the connection again.
        if (!released_)
            connection_.Release_And_Close();
        released_ = true;
    }
    bool Released() const { return released_; }

  private:
    Invocation::Cap Cap_For(std::uint64_t interface_id) {
        return RR::Server::Cap_Of(context, *this, interface_id);
    }

    // One read of the connection fed to the response; false once the connection has ended.
    bool More() {
        const std::uint64_t count = connection_.Read(buffer_);
        // Finish decides what the close means: a body without a Content-Length is complete, a body
        // short of its length has failed.
        if (count == 0) {
            response_.Finish();
            return false;
        }
        // Feed appends to a vector, while body_ is a deque because its bytes are taken from the
        // front.
        std::vector<std::uint8_t> body;
        response_.Feed(std::span(buffer_).first(std::min<std::size_t>(count, buffer_.size())),
                       body);
        body_.insert(body_.end(), body.begin(), body.end());
        // Also false once the response is complete or has failed, so the loops stop without
        // another read of the connection.
        return response_.Current() != State::Failed && response_.Current() != State::Done;
    }

    Interfaces::Network::Connection::Client::Connection_Client connection_;
    Messages::Response_Reader response_;
    std::array<std::uint8_t, 4096> buffer_{};
    std::deque<std::uint8_t> body_;
    bool released_ = false;
};

// Null until Run makes it, so Serve may only be called after Run.
std::unique_ptr<Reader_Object> reader;

} // namespace

// Throws before the object is attached if the request, the response or the status is no good, so a
// result cap is handed out only for a 200 answer whose head has been read.
void Run(Interfaces::Network::Service::Client::Service_Client& service, std::string_view host,
         std::string_view target, Invocation::Cap& result) {
    if (host.empty() || target.empty() || target.front() != '/')
        throw Last_Chance::Failed("http_reader: a host and a target beginning with / are needed");
    reader = std::make_unique<Reader_Object>(service.Connect().Get_Interface());
    reader->Ask(Messages::Get_Request(host, target));
    if (reader->Response().Current() == State::Failed)
        throw Last_Chance::Failed("http_reader: " + reader->Response().Reason());
    if (reader->Response().Status() != 200)
        throw Last_Chance::Failed("http_reader: the server answered " +
                                  std::to_string(reader->Response().Status()));
    RR::Server::Attach(context, *reader);
    result = RR::Server::Interface_Cap_Of(context, *reader);
}

void Serve() {
    // Tested between messages, so the loop ends after the message that released the reader.
    while (!reader->Released())
        Vorn::Server::Receive_Message(context);
}

} // namespace Vorn::Platform::Http_Reader
