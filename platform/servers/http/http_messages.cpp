// HTTP/1.1 request and response heads, written and read.
#include "platform/servers/http/http_messages.hpp"

#include <algorithm>

namespace Vorn::Platform::Http::Messages {

namespace {

// Take_Head cuts this off the head, so Lines never sees the final empty line.
constexpr std::string_view End_Of_Head = "\r\n\r\n";

// Changes ASCII letters only, whatever the locale; bytes above 0x7F pass through as they are.
std::string Lower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
    return lower;
}

// The result is a view into the caller's text. A value of blanks alone becomes empty, which
// Read_Head refuses as a Content-Length.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// The bytes HTTP allows in a method or header name. Space, colon, control bytes and bytes above
// 0x7F are not among them.
bool Is_Token_Byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Splits the head into its lines (without the final empty one); nothing when a line holds a
// control byte other than a tab.
std::optional<std::vector<std::string_view>> Lines(std::string_view head) {
    std::vector<std::string_view> lines;
    while (!head.empty()) {
        const std::size_t end = head.find("\r\n");
        // On the last line end is npos, and substr then takes all that is left.
        const std::string_view line = head.substr(0, end);
        for (const char c : line) {
            // Where char is signed, bytes above 0x7F are negative and would count as control bytes
            // without this cast. A lone "\r" or "\n" is caught by the test below.
            const auto byte = static_cast<unsigned char>(c);
            if ((byte < 0x20 && c != '\t') || byte == 0x7F)
                return std::nullopt;
        }
        lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        head.remove_prefix(end + 2);
    }
    // The views point into the head, which must stay unchanged while they are used. An empty head
    // gives no lines, so callers test for that before front().
    return lines;
}

// Takes bytes into the head until its end; the count of bytes of Bytes taken, or nothing while
// the head goes on.
std::optional<std::size_t> Take_Head(std::string& head, std::span<const std::uint8_t> bytes) {
    const std::size_t before = head.size();
    head.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // Up to three bytes of the end mark may have come with earlier pieces, so the search steps
    // back that far, but not over the whole head again.
    const std::size_t from = before >= 3 ? before - 3 : 0;
    const std::size_t end = head.find(End_Of_Head, from);
    if (end == std::string::npos)
        return std::nullopt;
    head.resize(end);
    // If the head held "X\r\n" and "\r\nab" arrives, the mark is found at 1, so 1 + 4 - 3 = 2
    // bytes belong to the head and "ab" is left for the body.
    return end + End_Of_Head.size() - before;
}

} // namespace

std::string Get_Request(std::string_view host, std::string_view target) {
    std::string request = "GET ";
    request += target;
    request += " HTTP/1.1\r\nHost: ";
    request += host;
    // Asking the server to close lets Response_Reader::Finish treat the close as the end of a body
    // that has no Content-Length.
    request += "\r\nConnection: close\r\n\r\n";
    return request;
}

std::string Response(int status, std::string_view reason, std::string_view body) {
    std::string response = "HTTP/1.1 " + std::to_string(status) + ' ';
    response += reason;
    response += "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
                "\r\nConnection: close\r\n\r\n";
    response += body;
    return response;
}

// Requests ------------------------------------------------------------------------------------

Request_Reader::State Request_Reader::Fail(std::string reason) {
    reason_ = std::move(reason);
    return state_ = State::Failed;
}

// May be called with pieces of any size. Once Done or Failed it ignores further bytes. Bytes after
// the head are dropped, and header lines are checked only for control bytes.
Request_Reader::State Request_Reader::Feed(std::span<const std::uint8_t> bytes) {
    if (state_ != State::Reading)
        return state_;
    if (!Take_Head(head_, bytes)) {
        if (head_.size() > Max_Head)
            return Fail("the request's head is longer than 16 KiB");
        return state_;
    }
    // A head completed by this piece skipped the check above, so its length, now without the end
    // mark, is tested here.
    if (head_.size() > Max_Head)
        return Fail("the request's head is longer than 16 KiB");
    const auto lines = Lines(head_);
    if (!lines || lines->empty())
        return Fail("the request's head holds a control byte");
    const std::string_view line = lines->front();
    const std::size_t first = line.find(' ');
    // Exactly two spaces are accepted. In "GET /a HTTP/1.1" they stand at 3 and 6, so the target
    // is the 2 bytes from 4.
    const std::size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    if (second == std::string_view::npos || line.find(' ', second + 1) != std::string_view::npos)
        return Fail("the request line is not a method, a target and a version");
    const std::string_view method = line.substr(0, first);
    const std::string_view target = line.substr(first + 1, second - first - 1);
    const std::string_view version = line.substr(second + 1);
    if (method.empty() || !std::all_of(method.begin(), method.end(), Is_Token_Byte) ||
        target.empty() || target.front() != '/' || (version != "HTTP/1.1" && version != "HTTP/1.0"))
        return Fail("the request line is not a method, a target and a version");
    request_.Method = std::string(method);
    request_.Target = std::string(target);
    return state_ = State::Done;
}

// Responses -----------------------------------------------------------------------------------

Response_Reader::State Response_Reader::Fail(std::string reason) {
    reason_ = std::move(reason);
    return state_ = State::Failed;
}

// Called once, when the head is complete. It leaves the state at Body, Done or Failed, and Feed
// goes on to the body only for Body.
Response_Reader::State Response_Reader::Read_Head() {
    const auto lines = Lines(head_);
    if (!lines || lines->empty())
        return Fail("the response's head holds a control byte");
    const std::string_view status_line = lines->front();
    // "HTTP/1.x DDD reason"
    if (status_line.size() < 12 || status_line.substr(0, 7) != "HTTP/1." ||
        (status_line[7] != '0' && status_line[7] != '1') || status_line[8] != ' ' ||
        (status_line.size() > 12 && status_line[12] != ' '))
        return Fail("the status line does not parse");
    int status = 0;
    // The three digits stand at 9 to 11; the reason after them may be missing.
    for (std::size_t i = 9; i < 12; ++i) {
        if (status_line[i] < '0' || status_line[i] > '9')
            return Fail("the status line does not parse");
        status = status * 10 + (status_line[i] - '0');
    }
    if (status < 100)
        return Fail("the status line does not parse");
    status_ = status;
    for (std::size_t i = 1; i < lines->size(); ++i) {
        const std::string_view line = (*lines)[i];
        // The name must be all token bytes up to the colon, so a blank before the colon or a
        // folded line fails.
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0 ||
            !std::all_of(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(colon),
                         Is_Token_Byte))
            return Fail("a header line does not parse");
        const std::string name = Lower(line.substr(0, colon));
        const std::string_view value = Trim(line.substr(colon + 1));
        // Ignoring this header would pass the encoding's own framing on as body bytes.
        if (name == "transfer-encoding")
            return Fail("a transfer encoding is not read");
        if (name != "content-length")
            continue;
        // Fifteen digits stay far below the 64-bit limit, so the sum below can't overflow.
        if (value.empty() || value.size() > 15)
            return Fail("the Content-Length is not a number");
        std::uint64_t length = 0;
        for (const char c : value) {
            if (c < '0' || c > '9')
                return Fail("the Content-Length is not a number");
            length = length * 10 + static_cast<std::uint64_t>(c - '0');
        }
        // A repeated header with the same value is accepted; differing values would leave the
        // body's end unclear.
        if (length_ && *length_ != length)
            return Fail("two Content-Lengths differ");
        length_ = length;
    }
    // With length 0 no body byte will come to finish the response, so it is Done now. With no
    // length at all, the body runs until Finish.
    if (length_ && *length_ == 0)
        return state_ = State::Done;
    return state_ = State::Body;
}

Response_Reader::State Response_Reader::Feed(std::span<const std::uint8_t> bytes,
                                             std::vector<std::uint8_t>& body_out) {
    if (state_ == State::Head) {
        const auto taken = Take_Head(head_, bytes);
        if (!taken) {
            if (head_.size() > Max_Head)
                return Fail("the response's head is longer than 16 KiB");
            return state_;
        }
        if (head_.size() > Max_Head)
            return Fail("the response's head is longer than 16 KiB");
        // What is left of this piece after the head is the start of the body.
        bytes = bytes.subspan(*taken);
        if (Read_Head() != State::Body) {
            if (state_ == State::Done && !bytes.empty())
                return Fail("the body is longer than its Content-Length");
            return state_;
        }
    }
    if (state_ == State::Done && !bytes.empty())
        return Fail("the body is longer than its Content-Length");
    if (state_ != State::Body)
        return state_;
    // body_seen_ never passes the length, so the subtraction can't wrap. With length 5 and 3 seen,
    // a piece of 3 exceeds the 2 left and fails before any of it reaches body_out.
    if (length_ && bytes.size() > *length_ - body_seen_)
        return Fail("the body is longer than its Content-Length");
    body_out.insert(body_out.end(), bytes.begin(), bytes.end());
    body_seen_ += bytes.size();
    if (length_ && body_seen_ == *length_)
        state_ = State::Done;
    return state_;
}

// To be called when the connection closes. Only a body without a Content-Length becomes Done here;
// a head or a counted body still open is a failure, and Done or Failed stay as they are.
Response_Reader::State Response_Reader::Finish() {
    if (state_ == State::Head)
        return Fail("the connection closed before the end of the response's head");
    if (state_ == State::Body) {
        if (length_)
            return Fail("the connection closed before the end of the body");
        state_ = State::Done;
    }
    return state_;
}

} // namespace Vorn::Platform::Http::Messages
