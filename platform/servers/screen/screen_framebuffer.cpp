// The framebuffer's description and copies onto it (screen_framebuffer.hpp).
#include "platform/servers/screen/screen_framebuffer.hpp"

#include <algorithm>
#include <cstring>

namespace Vorn::Screen_Driver::Framebuffer {

namespace {

constexpr std::uint8_t Direct_Colour = 1;
constexpr std::uint8_t Bits_Per_Pixel = 32;
// Read_Tag reads as far as byte 29, the type, so 30 bytes are the fewest that hold every field.
constexpr std::size_t Shortest_Tag = 30;

// Starts at the highest byte and shifts down, so bytes 00 0A 00 00 give 0x0A00, which is 2560. The
// caller makes sure that at + size lies within the span.
std::uint64_t Little_Endian(std::span<const std::uint8_t> bytes, std::size_t at, int size) {
    std::uint64_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 | bytes[at + static_cast<std::size_t>(i)];
    return value;
}

} // namespace

std::optional<Description> Read_Tag(std::span<const std::uint8_t> tag) {
    if (tag.size() < Shortest_Tag)
        return std::nullopt;
    const std::uint64_t address = Little_Endian(tag, 8, 8);
    const std::uint64_t pitch = Little_Endian(tag, 16, 4);
    const std::uint64_t width = Little_Endian(tag, 20, 4);
    const std::uint64_t height = Little_Endian(tag, 24, 4);
    if (tag[28] != Bits_Per_Pixel || tag[29] != Direct_Colour)
        return std::nullopt;
    if (width == 0 || height == 0 || width > Largest_Side || height > Largest_Side)
        return std::nullopt;
    // A row of 640 pixels takes 2560 bytes, so a pitch of 2556 is refused. Padding after a row is
    // allowed.
    if (pitch < width * sizeof(Pixel) || address + pitch * height > (std::uint64_t{1} << 32))
        return std::nullopt;
    return Description{static_cast<std::uint32_t>(address), static_cast<std::uint32_t>(pitch),
                       static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
}

Box Clip(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height,
         std::uint32_t picture_width, std::uint32_t picture_height) {
    // This test comes first because the subtractions below are unsigned and would wrap for a
    // corner outside the picture.
    if (x >= picture_width || y >= picture_height)
        return {};
    return {x, y, std::min(width, picture_width - x), std::min(height, picture_height - y)};
}

void Copy(std::span<const Pixel> source, std::uint32_t source_width, std::uint32_t source_height,
          const Box& box, std::uint8_t* target, const Description& framebuffer) {
    // The stated size is multiplied in 64 bits and checked against the pixels really held, since
    // the loop trusts source_width and source_height from here on.
    if (std::uint64_t{source_width} * source_height > source.size())
        return;
    // Clipping to the smaller of the two pictures on each side keeps one box valid for both, and
    // row + height cannot wrap afterwards.
    const Box part =
        Clip(box.X, box.Y, box.Width, box.Height, std::min(source_width, framebuffer.Width),
             std::min(source_height, framebuffer.Height));
    if (part.Empty() || target == nullptr)
        return;
    // Rows are copied one by one because the source is packed while the target's rows are Pitch
    // bytes apart; the padding is left untouched.
    for (std::uint32_t row = part.Y; row < part.Y + part.Height; ++row)
        std::memcpy(target + std::size_t{row} * framebuffer.Pitch +
                        std::size_t{part.X} * sizeof(Pixel),
                    source.data() + std::size_t{row} * source_width + part.X,
                    std::size_t{part.Width} * sizeof(Pixel));
}

} // namespace Vorn::Screen_Driver::Framebuffer
