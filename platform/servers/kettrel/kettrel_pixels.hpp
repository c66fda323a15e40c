// Vorn.Kettrel.Pixels: the pixel work of the display server on buffers of 32-bit pixels whose
// row length is their width: clipping the rectangles clients report, copying a surface's
// damage onto the root, and the pointer's cursors with what they cover put back. Pure.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace Vorn::Kettrel::Pixels {

using Pixel = std::uint32_t;

// A rectangle inside a buffer: columns X .. X + Width - 1, rows Y .. Y + Height - 1.
struct Box {
    std::uint32_t X = 0;
    std::uint32_t Y = 0;
    std::uint32_t Width = 0;
    std::uint32_t Height = 0;
    bool Empty() const { return Width == 0 || Height == 0; }
    friend bool operator==(const Box&, const Box&) = default;
};

// A buffer of Width x Height pixels, row after row, over memory someone else holds.
struct Buffer {
    Pixel* Pixels = nullptr;
    std::uint32_t Width = 0;
    std::uint32_t Height = 0;
    bool Valid() const { return Pixels != nullptr && Width != 0 && Height != 0; }
};

// The part of the rectangle (x, y, width, height as a client sends them, any words) that lies
// in a buffer of the size; empty when none does. Nothing wraps.
Box Clip(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height,
         std::uint32_t buffer_width, std::uint32_t buffer_height);

// The smallest box holding both (an empty one is ignored).
Box Bounding(const Box& a, const Box& b);

// Copies the box of the source onto the target at (x + box.X, y + box.Y), the part of it that
// falls in the target; the box must lie in the source. Returns the target's box written to.
Box Copy(const Buffer& source, const Box& box, const Buffer& target, std::int64_t x,
         std::int64_t y);

// A box of the target seen from (x, y): the part of the box, moved by x and y, in the target.
Box Moved(const Box& box, std::int64_t x, std::int64_t y, std::uint32_t width,
          std::uint32_t height);

// The cursor shapes, in the order of Screens.Surface.Cursor_Kind.
enum class Shape : std::uint8_t { ARROW, TEXT, CROSSHAIR, BUSY };
constexpr int Shape_Count = 4;

// A cursor drawn over the root: '#' pixels show the inverse of what is under them, '.' pixels
// are white, blanks leave the root as it is. Row 0 is Hot_Y pixels above the pointer, column
// 0 Hot_X pixels left of it.
struct Cursor_Picture {
    std::span<const std::string_view> Rows;
    std::uint32_t Hot_X = 0;
    std::uint32_t Hot_Y = 0;
};
Cursor_Picture Picture_Of(Shape shape);

// The cursor drawn into a root, with what it covers kept to be put back.
class Cursor_Overlay {
  public:
    // Draws the shape with its hot spot at (x, y); the box of the root it changed, which is
    // empty when none of it is on the root. The cursor must not be drawn already.
    Box Draw(const Buffer& root, Shape shape, std::int32_t x, std::int32_t y);
    // Puts back what the cursor covered; the box it changed.
    Box Erase(const Buffer& root);
    bool Drawn() const { return drawn_; }
    // Forgets the cursor without touching the root (a root that was replaced).
    void Forget() { drawn_ = false; }

  private:
    bool drawn_ = false;
    Box box_{};
    std::vector<Pixel> under_{};
};

} // namespace Vorn::Kettrel::Pixels
