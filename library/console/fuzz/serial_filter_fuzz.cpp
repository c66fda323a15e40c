// Fuzzes the serial mirror's escape filter and the boot-option word scan. The filter must
// keep the same bytes however the text is split between calls, and never keep an escape
// byte; the scan must stay inside the buffer whatever length the reply claims.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "library/console/text_console_serial.hpp"

namespace {

void Require(bool condition) {
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 6)
        return 0;
    namespace Serial = Vorn::Text_Console::Serial;
    const std::size_t split = data[0];
    const std::uint32_t claimed = static_cast<std::uint32_t>(data[1]) << 8 | data[2];
    const std::size_t name_length = data[3] % 20;
    data += 4;
    size -= 4;

    Serial::Escape_Filter whole, pieces;
    std::string kept_whole, kept_pieces;
    for (std::size_t i = 0; i < size; ++i) {
        if (whole.Keep(data[i]))
            kept_whole += static_cast<char>(data[i]);
    }
    for (std::size_t start = 0; start < size;) {
        const std::size_t n = std::min(size - start, split % 7 + 1);
        for (std::size_t i = start; i < start + n; ++i)
            if (pieces.Keep(data[i]))
                kept_pieces += static_cast<char>(data[i]);
        start += n;
    }
    Require(kept_whole == kept_pieces);
    Require(whole.State() == pieces.State());
    Require(kept_whole.find('\x1b') == std::string::npos);

    // The option scan over a copy that is exactly as long as the data, so that a read past
    // its end is caught by the address sanitizer.
    const std::size_t n = std::min(name_length, size);
    const std::string name(reinterpret_cast<const char*>(data), n);
    const std::vector<std::uint8_t> buffer(data + n, data + size);
    const bool listed = Serial::Option_Listed(buffer, claimed, name);
    if (listed)
        Require(claimed > Serial::Option_Header_Size);
    return 0;
}
