// Fuzz target: any bytes as a URL; a URL that parses keeps to its own rules.
#include <cstdlib>
#include <string_view>

#include "platform/servers/http/http_urls.hpp"

namespace Urls = Vorn::Platform::Http::Urls;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto parsed = Urls::Parse(text);
    if (const auto* url = std::get_if<Urls::Url>(&parsed)) {
        if (url->Host.empty() || url->Port == 0 || url->Target.empty() ||
            url->Target.front() != '/' || url->Host.find_first_of("@:/") != std::string::npos)
            std::abort();
    }
    return 0;
}
