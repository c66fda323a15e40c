// Fuzzes the drawing operations with arbitrary rectangles, positions and cells on a small
// canvas whose rows carry a guard band beyond its width: every operation must clip, so the
// guard pixels must never change.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "library/console/drawing.hpp"
#include "library/console/drawing_text.hpp"
#include "library/kernel/errors.hpp"

namespace {

using namespace Vorn::Drawing;

// Neither size is a multiple of a cell: 21 x 35 holds 2 x 2 whole cells with 5 columns and 3 rows
// of pixels over. Cells at column or row 2 therefore straddle the edge and take the pixel by pixel
// path. Stride leaves 8 guard pixels after each row.
constexpr int Width = 21, Height = 35, Stride = 29;
// Its top byte is not zero, while fills, pixels and glyphs here write at most 255 and Invert flips
// only the low 24 bits. Drawing inside the canvas thus cannot produce this value.
constexpr Pixel Guard = 0x5A5A5A5A;

void Require(bool condition) {
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::array<Pixel, Stride*(Height + 2)> pixels;
    pixels.fill(Guard);
    // The canvas starts one row in, leaving a guard row above and below it.
    const Canvas canvas{pixels.data() + Stride, Width, Height, Stride};
    // A smaller canvas over the same memory, with the same corner and stride, so Copy_To meets
    // overlapping pixels and two different clip limits.
    const Canvas other{pixels.data() + Stride, 7, 9, Stride};
    // Replaces the guard value inside the canvas and gives each row its own number.
    for (int y = 0; y < Height; ++y)
        Fill(canvas, {0, y, Width, 1}, static_cast<Pixel>(y));

    std::size_t i = 0;
    const auto byte = [&]() -> std::uint8_t { return i < size ? data[i++] : 0; };
    const auto value = [&]() -> int {
        const std::uint8_t b = byte();
        // Two set top bits take the next four bytes as any 32-bit value. Other bytes give -16 to
        // 47, which passes both edges of the canvas: 0x15 gives 21 - 16 = 5. Past the end of the
        // data the result is -16.
        if ((b & 0xC0) == 0xC0) {
            std::uint32_t w = 0;
            for (int k = 0; k < 4; ++k)
                w = w << 8 | byte();
            return static_cast<int>(w);
        }
        return static_cast<int>(b % 64) - 16;
    };
    const auto rectangle = [&]() -> Rectangle {
        // Separate initializers are evaluated from left to right, so x, y, w and h come from the
        // data in that order.
        const int x = value(), y = value(), w = value(), h = value();
        return {x, y, w, h};
    };
    while (i < size) {
        const std::uint8_t command = byte();
        try {
            switch (command % 9) {
            case 0:
                Fill(canvas, rectangle(), byte());
                break;
            case 1:
                Invert(canvas, rectangle());
                break;
            case 2: {
                const Rectangle r = rectangle();
                const int x = value(), y = value();
                Copy(canvas, r, x, y);
                break;
            }
            case 3: {
                const Rectangle r = rectangle();
                const int x = value(), y = value();
                // Equal coordinates mean the same word in both canvases, so the row order that
                // Copy_Clipped picks by comparing y also holds for this overlap.
                Copy_To(other, r, canvas, x, y);
                break;
            }
            case 4: {
                const int x = value(), y = value();
                Set_Pixel(canvas, x, y, byte());
                break;
            }
            case 5: {
                const int column = value(), row = value();
                // A negative column or row raises a range error, which is caught below; the run
                // goes on with the next command.
                Text::Draw_Character(canvas, column, row, byte(), 1, 2);
                break;
            }
            case 6: {
                const int column = value(), row = value(), columns = value(), rows = value();
                const int lines = value();
                Text::Scroll_Text(canvas, column, row, columns, rows, lines, 3);
                break;
            }
            case 7: {
                const int column = value(), row = value();
                Text::Draw_Cursor(canvas, column, row);
                break;
            }
            case 8: {
                const Rectangle r = rectangle();
                const Rectangle c = Clip(r, Width, Height);
                // An empty result must be exactly (0, 0, 0, 0), not just any rectangle without
                // area. Any other result must lie wholly inside the limits.
                Require(c.Empty() ? c == Empty_Rectangle
                                  : c.X >= 0 && c.Y >= 0 && c.X + c.Width <= Width &&
                                        c.Y + c.Height <= Height);
                break;
            }
            }
        } catch (const Vorn::Range_Error&) {
        }
    }
    // The array begins one row above the canvas, hence y + 1 in the index: y = -1 is the guard row
    // above and y = 35 the one below. This runs once after all commands, so a failure points to
    // the input, not to a single command.
    for (int y = -1; y <= Height; ++y)
        for (int x = 0; x < Stride; ++x)
            if (y < 0 || y == Height || x >= Width)
                Require(pixels[static_cast<std::size_t>((y + 1) * Stride + x)] == Guard);
    return 0;
}
