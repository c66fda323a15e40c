// Clipping, copying and the cursors.
#include "platform/servers/kettrel/kettrel_pixels.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace Vorn::Kettrel::Pixels {

namespace {

// In these pictures '#' inverts the pixel below, '.' paints it white, and a space or the missing
// end of a short row leaves it alone.
constexpr std::string_view Arrow_Rows[] = {
    "#",        "##",       "#.#",       "#..#",       "#...#",       "#....#",
    "#.....#",  "#......#", "#.......#", "#........#", "#.....#####", "#..#..#",
    "#.# #..#", "##  #..#", "#    #..#", "     #..#",  "      ##",
};

// An I-beam of exactly 72 pixels: two bars of 8 x 2 and a stem of 2 x 20.
constexpr std::array<std::string_view, 24> Text_Rows = [] {
    // The four bar rows give 4 x 8 = 32 pixels and the twenty stem rows 20 x 2 = 40, together 72.
    std::array<std::string_view, 24> rows{};
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i] = i < 2 || i >= 22 ? "########" : "   ##   ";
    return rows;
}();

// The middle is left open, so the pixel at the hot spot (7, 7) stays visible.
constexpr std::string_view Crosshair_Rows[] = {
    "       #", "       #", "       #",        "       #", "       #",
    "       #", "",         "######   ######", "",         "       #",
    "       #", "       #", "       #",        "       #", "       #",
};

constexpr std::string_view Busy_Rows[] = {
    "###########", "#.........#", " #.......# ", "  #.....#  ", "   #...#   ",
    "    #.#    ", "     #     ", "    #.#    ", "   #...#   ", "  #.....#  ",
    " #.......# ", "#.........#", "###########",
};

std::int64_t End(std::int64_t start, std::uint32_t length) {
    return start + std::int64_t{length};
}

} // namespace

// The start is tested first, so the unsigned subtractions below cannot go under 0. The 64-bit sums
// keep a huge width from wrapping: x = 90 with width 20 in a buffer 100 wide gives a width of 10.
Box Clip(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height,
         std::uint32_t buffer_width, std::uint32_t buffer_height) {
    if (x >= buffer_width || y >= buffer_height || width == 0 || height == 0)
        return {};
    const std::uint64_t right = std::min<std::uint64_t>(std::uint64_t{x} + width, buffer_width);
    const std::uint64_t bottom = std::min<std::uint64_t>(std::uint64_t{y} + height, buffer_height);
    return {x, y, static_cast<std::uint32_t>(right - x), static_cast<std::uint32_t>(bottom - y)};
}

// An empty box adds nothing; its corner would otherwise stretch the result. The result may cover
// pixels that are in neither box.
Box Bounding(const Box& a, const Box& b) {
    if (a.Empty())
        return b;
    if (b.Empty())
        return a;
    const std::uint64_t left = std::min(a.X, b.X), top = std::min(a.Y, b.Y);
    const std::uint64_t right = std::max(End(a.X, a.Width), End(b.X, b.Width));
    const std::uint64_t bottom = std::max(End(a.Y, a.Height), End(b.Y, b.Height));
    return {static_cast<std::uint32_t>(left), static_cast<std::uint32_t>(top),
            static_cast<std::uint32_t>(right - left), static_cast<std::uint32_t>(bottom - top)};
}

// Shifts the box by (x, y), which may be negative, and cuts it to 0 .. width and 0 .. height.
// Columns 5 .. 14 shifted by -8 become -3 .. 6 and are cut to 0 .. 6, a width of 7.
Box Moved(const Box& box, std::int64_t x, std::int64_t y, std::uint32_t width,
          std::uint32_t height) {
    if (box.Empty())
        return {};
    const std::int64_t left = std::max<std::int64_t>(std::int64_t{box.X} + x, 0);
    const std::int64_t top = std::max<std::int64_t>(std::int64_t{box.Y} + y, 0);
    const std::int64_t right = std::min<std::int64_t>(End(box.X, box.Width) + x, width);
    const std::int64_t bottom = std::min<std::int64_t>(End(box.Y, box.Height) + y, height);
    if (right <= left || bottom <= top)
        return {};
    return {static_cast<std::uint32_t>(left), static_cast<std::uint32_t>(top),
            static_cast<std::uint32_t>(right - left), static_cast<std::uint32_t>(bottom - top)};
}

// (x, y) is the shift from source to target coordinates, not the target corner. The box is cut to
// the source first and to the target after the shift, so each row copied lies within both buffers.
// Rows follow each other without padding, and the two pixel areas must not overlap, as memcpy
// requires.
Box Copy(const Buffer& source, const Box& box, const Buffer& target, std::int64_t x,
         std::int64_t y) {
    if (!source.Valid() || !target.Valid())
        return {};
    const Box inside = Clip(box.X, box.Y, box.Width, box.Height, source.Width, source.Height);
    const Box to = Moved(inside, x, y, target.Width, target.Height);
    if (to.Empty())
        return {};
    // The source column and row of the target box's corner.
    const std::int64_t from_x = std::int64_t{to.X} - x, from_y = std::int64_t{to.Y} - y;
    for (std::uint32_t row = 0; row < to.Height; ++row) {
        const Pixel* from = source.Pixels +
                            (static_cast<std::size_t>(from_y) + row) * source.Width +
                            static_cast<std::size_t>(from_x);
        Pixel* into = target.Pixels + (std::size_t{to.Y} + row) * target.Width + to.X;
        std::memcpy(into, from, std::size_t{to.Width} * sizeof(Pixel));
    }
    return to;
}

Cursor_Picture Picture_Of(Shape shape) {
    switch (shape) {
    case Shape::TEXT:
        return {Text_Rows, 4, 12};
    case Shape::CROSSHAIR:
        return {Crosshair_Rows, 7, 7};
    case Shape::BUSY:
        return {Busy_Rows, 5, 6};
    case Shape::ARROW:
        // A value outside the enumeration also ends up with the arrow.
        break;
    }
    return {Arrow_Rows, 0, 0};
}

Box Cursor_Overlay::Draw(const Buffer& root, Shape shape, std::int32_t x, std::int32_t y) {
    // Forgets the pixels saved by an earlier Draw, so Erase has to come before the next Draw or
    // the old cursor stays in the buffer. It also leaves Erase nothing to do when this call
    // returns early.
    drawn_ = false;
    if (!root.Valid())
        return {};
    const Cursor_Picture picture = Picture_Of(shape);
    // The rows differ in length, so the longest one sets the width of the box.
    std::uint32_t wide = 0;
    for (const std::string_view row : picture.Rows)
        wide = std::max(wide, static_cast<std::uint32_t>(row.size()));
    const std::int64_t left = std::int64_t{x} - picture.Hot_X;
    const std::int64_t top = std::int64_t{y} - picture.Hot_Y;
    box_ = Moved({0, 0, wide, static_cast<std::uint32_t>(picture.Rows.size())}, left, top,
                 root.Width, root.Height);
    if (box_.Empty())
        return {};
    under_.resize(std::size_t{box_.Width} * box_.Height);
    for (std::uint32_t row = 0; row < box_.Height; ++row) {
        Pixel* line = root.Pixels + (std::size_t{box_.Y} + row) * root.Width + box_.X;
        // The row is saved before it is painted; inverted pixels could be turned back, but those
        // painted white could not.
        std::memcpy(under_.data() + std::size_t{row} * box_.Width, line,
                    std::size_t{box_.Width} * sizeof(Pixel));
        // A picture cut at the top starts further down: TEXT at y = 5 has top = 5 - 12 = -7, so
        // row 0 of the box shows picture row 7.
        const std::string_view text =
            picture.Rows[static_cast<std::size_t>(std::int64_t{box_.Y} + row - top)];
        for (std::uint32_t column = 0; column < box_.Width; ++column) {
            const auto at = static_cast<std::size_t>(std::int64_t{box_.X} + column - left);
            if (at >= text.size())
                continue;
            // Inverting the 24 colour bits keeps the outline visible on black and on white:
            // 0x102030 becomes 0xEFDFCF. The top byte is unchanged.
            if (text[at] == '#')
                line[column] ^= 0xFFFFFF;
            else if (text[at] == '.')
                line[column] = 0xFFFFFF;
        }
    }
    drawn_ = true;
    return box_;
}

// Puts back what Draw saved and returns the area changed. It must get the buffer Draw painted;
// anything drawn under the cursor in between is overwritten by the older pixels.
Box Cursor_Overlay::Erase(const Buffer& root) {
    if (!drawn_)
        return {};
    // Cleared before the size check, so the saved pixels are used once at most. If the root has
    // become too small for the box, they are dropped and nothing is written.
    drawn_ = false;
    if (!root.Valid() || box_.X + std::uint64_t{box_.Width} > root.Width ||
        box_.Y + std::uint64_t{box_.Height} > root.Height)
        return {};
    for (std::uint32_t row = 0; row < box_.Height; ++row)
        std::memcpy(root.Pixels + (std::size_t{box_.Y} + row) * root.Width + box_.X,
                    under_.data() + std::size_t{row} * box_.Width,
                    std::size_t{box_.Width} * sizeof(Pixel));
    return box_;
}

} // namespace Vorn::Kettrel::Pixels
