// HTTP/1.1 messages as the fixture host and the http reader exchange them: a GET request, and a
// response with a status line, headers and a body of Content-Length bytes. Both readers take the
// bytes as they arrive; a head over 16 KiB, a status line or header that does not parse, a
// Content-Length that is not a number or that the body does not keep to, are refused.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Vorn::Platform::Http::Messages {

constexpr std::size_t Max_Head = 16384;

// The request a client sends for a target ("/hello.txt") on a host ("10.0.2.100:8080").
std::string Get_Request(std::string_view host, std::string_view target);

// A whole response: "HTTP/1.1 <status> <reason>", Content-Length, the body; the connection closes
// after it.
std::string Response(int status, std::string_view reason, std::string_view body);

struct Request {
    std::string Method;
    std::string Target;
};

// Reads a request's head from the bytes as they come.
class Request_Reader {
  public:
    enum class State { Reading, Done, Failed };

    // Takes more bytes; bytes after the head are ignored (no body is read).
    State Feed(std::span<const std::uint8_t> bytes);
    State Current() const { return state_; }
    const Request& Got() const { return request_; }
    const std::string& Reason() const { return reason_; }

  private:
    State Fail(std::string reason);

    State state_ = State::Reading;
    std::string head_;
    Request request_;
    std::string reason_;
};

// Reads a response from the bytes as they come, handing on the body's bytes.
class Response_Reader {
  public:
    enum class State { Head, Body, Done, Failed };

    // Takes more bytes; the body's bytes among them are appended to Body_Out.
    State Feed(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& body_out);
    // The peer closed: a body shorter than Content-Length, or a head that never ended, fails.
    State Finish();

    State Current() const { return state_; }
    int Status() const { return status_; }
    const std::string& Reason() const { return reason_; }

  private:
    State Fail(std::string reason);
    State Read_Head();

    State state_ = State::Head;
    std::string head_;
    int status_ = 0;
    std::optional<std::uint64_t> length_;
    std::uint64_t body_seen_ = 0;
    std::string reason_;
};

} // namespace Vorn::Platform::Http::Messages
