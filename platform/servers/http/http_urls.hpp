// The http URLs the scheme accepts: "http://host[:port]/path[?query][#fragment]", the scheme in
// any case. URLs are outside input: over-long ones, control bytes, user information, a port of 0
// or above 65535 and other schemes are refused with a reason.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace Vorn::Platform::Http::Urls {

constexpr std::size_t Max_Url = 2048;

struct Url {
    std::string Host;         // a name or a dotted address, as written
    std::uint16_t Port = 80;  // 1 to 65535
    std::string Target = "/"; // the path and query the request asks for, never empty
};

struct Refusal {
    std::string Reason;
};

std::variant<Url, Refusal> Parse(std::string_view text);

} // namespace Vorn::Platform::Http::Urls
