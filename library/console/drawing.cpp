// Pixel drawing: clipping, fills, inversion and copies over a canvas.
#include "library/console/drawing.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "library/kernel/errors.hpp"

namespace Vorn::Drawing {

namespace {

// The rows of a clipped rectangle are inside the canvas, so their offsets fit in memory.
Pixel* Row(const Canvas& canvas, int x, int y) {
    return canvas.Pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(canvas.Stride) +
           static_cast<std::size_t>(x);
}

std::size_t Count(int n) {
    return static_cast<std::size_t>(n);
}

// The rectangle at (x, y) moved by (dx, dy), computed wide so that no sum wraps; a corner
// that no longer fits an integer leaves nothing that could be inside a canvas.
Rectangle Moved(Rectangle r, std::int64_t x, std::int64_t y) {
    constexpr std::int64_t low = INT32_MIN, high = INT32_MAX;
    if (x < low || x > high || y < low || y > high)
        return Empty_Rectangle;
    return {static_cast<int>(x), static_cast<int>(y), r.Width, r.Height};
}

} // namespace

Canvas To_Canvas(Pixel* pixels, int width, int height) {
    return {pixels, width, height, width};
}

Pixel Rgb(int red, int green, int blue) {
    const auto component = [](int c) { return c >= 0 && c <= 255; };
    if (!component(red) || !component(green) || !component(blue))
        throw Program_Error("Vorn.Drawing.Rgb: precondition failed: components 0 to 255");
    return static_cast<Pixel>(red) << 16 | static_cast<Pixel>(green) << 8 |
           static_cast<Pixel>(blue);
}

Rectangle Clip(Rectangle r, int width, int height) {
    if (r.Empty())
        return Empty_Rectangle;
    const std::int64_t x0 = std::max<std::int64_t>(r.X, 0);
    const std::int64_t y0 = std::max<std::int64_t>(r.Y, 0);
    const std::int64_t x1 = std::min<std::int64_t>(std::int64_t{r.X} + r.Width, width);
    const std::int64_t y1 = std::min<std::int64_t>(std::int64_t{r.Y} + r.Height, height);
    if (x1 <= x0 || y1 <= y0)
        return Empty_Rectangle;
    return {static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0),
            static_cast<int>(y1 - y0)};
}

void Fill(const Canvas& canvas, Rectangle rectangle, Pixel pixel) {
    const Rectangle r = Clip(rectangle, canvas.Width, canvas.Height);
    for (int y = r.Y; y < r.Y + r.Height; ++y)
        std::fill_n(Row(canvas, r.X, y), Count(r.Width), pixel);
}

void Invert(const Canvas& canvas, Rectangle rectangle) {
    const Rectangle r = Clip(rectangle, canvas.Width, canvas.Height);
    for (int y = r.Y; y < r.Y + r.Height; ++y) {
        Pixel* row = Row(canvas, r.X, y);
        for (int i = 0; i < r.Width; ++i)
            row[i] ^= 0xFFFFFF;
    }
}

namespace {

// The rectangle's pixels of one canvas copied to another, or to the same one, with its corner
// at (x, y); both sides clipped. Rows move bottom up when they land below where they were, so
// that a copy within one canvas never reads a row it has already overwritten.
void Copy_Clipped(const Canvas& from, Rectangle source, const Canvas& to, int x, int y) {
    // Clip the source; the destination moves with the source's corner.
    const Rectangle s = Clip(source, from.Width, from.Height);
    if (s.Empty())
        return;
    const Rectangle moved = Moved(s, std::int64_t{x} + (s.X - std::int64_t{source.X}),
                                  std::int64_t{y} + (s.Y - std::int64_t{source.Y}));
    // Clip the destination and take the source from it again.
    const Rectangle d = Clip(moved, to.Width, to.Height);
    if (d.Empty())
        return;
    const int sx = s.X + (d.X - moved.X);
    const int sy = s.Y + (d.Y - moved.Y);
    const std::size_t bytes = Count(d.Width) * sizeof(Pixel);
    if (d.Y > sy) {
        for (int i = d.Height - 1; i >= 0; --i)
            std::memmove(Row(to, d.X, d.Y + i), Row(from, sx, sy + i), bytes);
        return;
    }
    for (int i = 0; i < d.Height; ++i)
        std::memmove(Row(to, d.X, d.Y + i), Row(from, sx, sy + i), bytes);
}

} // namespace

void Copy(const Canvas& canvas, Rectangle source, int x, int y) {
    Copy_Clipped(canvas, source, canvas, x, y);
}

void Copy_To(const Canvas& from, Rectangle source, const Canvas& to, int x, int y) {
    Copy_Clipped(from, source, to, x, y);
}

void Set_Pixel(const Canvas& canvas, int x, int y, Pixel pixel) {
    if (x < 0 || y < 0 || x >= canvas.Width || y >= canvas.Height)
        return;
    *Row(canvas, x, y) = pixel;
}

Pixel Get_Pixel(const Canvas& canvas, int x, int y) {
    if (x < 0 || y < 0 || x >= canvas.Width || y >= canvas.Height)
        throw Program_Error("Vorn.Drawing.Get_Pixel: precondition failed: inside the canvas");
    return *Row(canvas, x, y);
}

} // namespace Vorn::Drawing
