// The boot information tags the boot loader leaves, in the Multiboot 2 layout: an 8-byte header
// (type, size in bytes including the header) and the tag's fields, little-endian. Type 1 is the
// boot command line (its text and a zero byte); type 8 the framebuffer (address, pitch, width,
// height, bits per pixel, framebuffer type 1 = direct colour, then the positions and sizes of
// red, green and blue).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace Vorn::Machine::Boot_Tags {

constexpr std::uint32_t Command_Line_Type = 1;
constexpr std::uint32_t Framebuffer_Type = 8;
constexpr std::uint32_t Header_Size = 8;

struct Framebuffer {
    std::uint64_t Address = 0;
    std::uint32_t Pitch = 0; // bytes from one pixel row to the next
    std::uint32_t Width = 0;
    std::uint32_t Height = 0;
    std::uint8_t Bits_Per_Pixel = 32;
};

std::vector<std::uint8_t> Command_Line(std::string_view text);
// 16#00RRGGBB# pixels: red at bit 16, green at 8, blue at 0, eight bits each.
std::vector<std::uint8_t> Framebuffer_Tag(const Framebuffer& framebuffer);

} // namespace Vorn::Machine::Boot_Tags
