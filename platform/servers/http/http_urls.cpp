// Reading http URLs.
#include "platform/servers/http/http_urls.hpp"

namespace Vorn::Platform::Http::Urls {

namespace {

// Folds ASCII letters only and does not depend on the locale; adding 32 takes 'A' (65) to 'a'
// (97).
bool Equal_Ignoring_Case(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
        };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

bool Is_Host_Byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_';
}

} // namespace

// Cuts the text down from the outside in: scheme, fragment, path, port, and what is left is the
// host. The length and byte checks come first, so the later steps and the messages see printable
// ASCII only.
std::variant<Url, Refusal> Parse(std::string_view text) {
    if (text.size() > Max_Url)
        return Refusal{"the URL is longer than 2048 bytes"};
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F)
            return Refusal{"the URL holds a blank, a control byte or a byte outside ASCII"};
    }
    const std::size_t colon = text.find("://");
    if (colon == std::string_view::npos)
        return Refusal{"the URL has no scheme"};
    if (!Equal_Ignoring_Case(text.substr(0, colon), "http"))
        return Refusal{"the scheme is not http"};
    text.remove_prefix(colon + 3);
    // The fragment goes before the path is sought, so a '/' or '?' after '#' cannot be taken for
    // the start of the target.
    if (const std::size_t hash = text.find('#'); hash != std::string_view::npos)
        text = text.substr(0, hash);
    const std::size_t path_at = text.find_first_of("/?");
    std::string_view authority = text.substr(0, path_at);
    Url url;
    if (path_at != std::string_view::npos) {
        url.Target = std::string(text.substr(path_at));
        if (url.Target.front() == '?')
            url.Target.insert(url.Target.begin(), '/');
    }
    if (authority.find('@') != std::string_view::npos)
        return Refusal{"user information is not accepted"};
    // Only the last colon splits off a port. In "a:b:80" the host left over is "a:b", which the
    // host check refuses for its colon.
    if (const std::size_t port_at = authority.rfind(':'); port_at != std::string_view::npos) {
        const std::string_view digits = authority.substr(port_at + 1);
        authority = authority.substr(0, port_at);
        // Five digits at most keep the sum below 100000, so it cannot overflow before the range
        // check: 65536 gets that far and is refused there.
        if (digits.empty() || digits.size() > 5)
            return Refusal{"the port is not a number from 1 to 65535"};
        unsigned port = 0;
        for (const char c : digits) {
            if (c < '0' || c > '9')
                return Refusal{"the port is not a number from 1 to 65535"};
            port = port * 10 + static_cast<unsigned>(c - '0');
        }
        if (port == 0 || port > 65535)
            return Refusal{"the port is not a number from 1 to 65535"};
        url.Port = static_cast<std::uint16_t>(port);
    }
    if (authority.empty())
        return Refusal{"the URL names no host"};
    for (const char c : authority) {
        if (!Is_Host_Byte(c))
            return Refusal{"the host is not a name or an address"};
    }
    url.Host = std::string(authority);
    return url;
}

} // namespace Vorn::Platform::Http::Urls
