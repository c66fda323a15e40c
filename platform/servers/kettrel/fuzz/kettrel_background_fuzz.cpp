// The background's settings reader on arbitrary leaves: the colour, the image (a QOI file or
// not) and the placement cut out of the input, then the background painted on a small root of
// a size the input chooses. Nothing may read or write outside a buffer, and a decoded image
// has exactly the pixels its size says.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

#include "platform/servers/kettrel/kettrel_background.hpp"

namespace Background = Vorn::Kettrel::Background;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4)
        return 0;
    const std::span<const std::uint8_t> bytes(data, size);
    const std::size_t colour_size = std::min<std::size_t>(bytes[0] % 16, size - 4);
    const std::size_t placement_size = std::min<std::size_t>(bytes[1] % 16, size - 4 - colour_size);
    const std::uint32_t width = bytes[2] % 64 + 1, height = bytes[3] % 64 + 1;
    const auto colour = bytes.subspan(4, colour_size);
    const auto placement = bytes.subspan(4 + colour_size, placement_size);
    const auto image = bytes.subspan(4 + colour_size + placement_size);

    Background::Image decoded;
    if (Background::Decode(image, decoded) == Background::Image_Error::OK &&
        decoded.Pixels.size() != std::size_t{decoded.Width} * decoded.Height)
        std::abort();

    const Background::Background background = Background::From_Settings(
        (bytes[0] & 0x80) != 0 ? std::nullopt : std::optional(colour), std::optional(image),
        (bytes[1] & 0x80) != 0 ? std::nullopt : std::optional(placement));
    const Background::Painter painter(background, width, height);
    std::vector<Background::Pixel> row(width);
    for (std::uint32_t y = 0; y < height; ++y) {
        painter.Row(0, y, row);
        for (const Background::Pixel pixel : row)
            if (pixel > 0xFFFFFF)
                std::abort();
    }
    return 0;
}
