// Tags laid out byte by byte, so that their layout does not depend on the host's structs.
#include "platform/machine/boot_tags.hpp"

namespace Vorn::Machine::Boot_Tags {

namespace {

// Lowest byte first: the value 8 in 4 bytes becomes 08 00 00 00. The size may be at most 8, the
// bytes of the value.
void Put(std::vector<std::uint8_t>& bytes, std::uint64_t value, int size) {
    for (int i = 0; i < size; ++i)
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Fills bytes 4 to 7, so the header must already be there, and it must run after the last field or
// the size comes out too small.
void Set_Size(std::vector<std::uint8_t>& bytes) {
    const auto size = static_cast<std::uint32_t>(bytes.size());
    for (int i = 0; i < 4; ++i)
        bytes[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(size >> (8 * i));
}

} // namespace

// "keys" gives 8 + 4 + 1 = 13 bytes, and 13 is the size stored.
std::vector<std::uint8_t> Command_Line(std::string_view text) {
    std::vector<std::uint8_t> bytes;
    Put(bytes, Command_Line_Type, 4);
    Put(bytes, 0, 4);
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.push_back(0);
    Set_Size(bytes);
    return bytes;
}

std::vector<std::uint8_t> Framebuffer_Tag(const Framebuffer& framebuffer) {
    std::vector<std::uint8_t> bytes;
    Put(bytes, Framebuffer_Type, 4);
    Put(bytes, 0, 4);
    Put(bytes, framebuffer.Address, 8);
    Put(bytes, framebuffer.Pitch, 4);
    Put(bytes, framebuffer.Width, 4);
    Put(bytes, framebuffer.Height, 4);
    Put(bytes, framebuffer.Bits_Per_Pixel, 1);
    Put(bytes, 1, 1); // direct colour
    Put(bytes, 0, 2); // reserved
    // Position and size pairs for red, green and blue; they bring the tag to 38 bytes.
    for (const std::uint8_t position : {16, 8, 0}) {
        Put(bytes, position, 1);
        Put(bytes, 8, 1);
    }
    Set_Size(bytes);
    return bytes;
}

} // namespace Vorn::Machine::Boot_Tags
