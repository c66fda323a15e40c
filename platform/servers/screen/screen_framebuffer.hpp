// Vorn.Screen_Driver.Framebuffer: the machine's framebuffer as the boot surface's driver sees
// it: its description read from the boot tag (outside bytes, checked before use) and the copy
// of a damaged rectangle of the surface's pixels onto it, clipped to both. Pure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace Vorn::Screen_Driver::Framebuffer {

using Pixel = std::uint32_t;

// The framebuffer boot tag (a Multiboot 2 framebuffer tag) is read into this many bytes.
constexpr std::size_t Tag_Size = 32;
constexpr std::uint32_t Largest_Side = 16384;

struct Description {
    std::uint32_t Address = 0; // the first byte, below 4 GiB
    std::uint32_t Pitch = 0;   // bytes from one row to the next
    std::uint32_t Width = 0;
    std::uint32_t Height = 0;
};

// The description in the first length bytes of the tag: address (64 bits at byte 8), pitch
// (byte 16), width (20), height (24), bits per pixel (byte 28), type (byte 29). None unless the
// tag is long enough, the type is 1 (direct colour) with 32 bits per pixel, the address lies
// below 4 GiB, each side is 1 to 16384 pixels, a row fits in the pitch and the whole picture
// ends below 4 GiB.
std::optional<Description> Read_Tag(std::span<const std::uint8_t> tag);

struct Box {
    std::uint32_t X = 0, Y = 0, Width = 0, Height = 0;
    bool Empty() const { return Width == 0 || Height == 0; }
};

// The part of (x, y, width, height) inside a picture of the given size; sizes that run past
// the end of the word are cut, never wrapped.
Box Clip(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height,
         std::uint32_t picture_width, std::uint32_t picture_height);

// Copies the box of the pixels (source_width x source_height, row after row) to the same place
// of the framebuffer at target (its pitch and size from the description), clipped to both.
void Copy(std::span<const Pixel> source, std::uint32_t source_width, std::uint32_t source_height,
          const Box& box, std::uint8_t* target, const Description& framebuffer);

} // namespace Vorn::Screen_Driver::Framebuffer
