// The framebuffer boot tag as outside bytes, and a copy of a box those bytes give onto the
// framebuffer it describes (made small): every write stays inside the framebuffer.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/servers/screen/screen_framebuffer.hpp"

namespace Frame = Vorn::Screen_Driver::Framebuffer;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const auto description = Frame::Read_Tag(bytes.first(std::min<std::size_t>(size, 32)));
    if (!description || size < 48)
        return 0;
    Frame::Description small = *description;
    small.Width = small.Width % 64 + 1;
    small.Height = small.Height % 64 + 1;
    small.Pitch = small.Width * 4 + small.Pitch % 16;
    const auto word = [&](std::size_t at) {
        return std::uint32_t{data[at]} | std::uint32_t{data[at + 1]} << 8 |
               std::uint32_t{data[at + 2]} << 16 | std::uint32_t{data[at + 3]} << 24;
    };
    const std::uint32_t source_width = word(32) % 80, source_height = word(36) % 80;
    std::vector<Frame::Pixel> source(std::size_t{source_width} * source_height, 0x123456);
    std::vector<std::uint8_t> target(std::size_t{small.Pitch} * small.Height);
    Frame::Copy(source, source_width, source_height,
                {word(40), word(44), word(40) ^ word(44), word(44)}, target.data(), small);
    return 0;
}
