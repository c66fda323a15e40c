// Glyph text, text scrolling and the cursor bar over the pixel drawing operations.
#include "library/console/drawing_text.hpp"

#include <cstddef>
#include <cstdint>

#include "library/kernel/errors.hpp"

namespace Vorn::Drawing::Text {

namespace {

// n * scale as an integer pixel coordinate.
int Scaled(int n, int scale) {
    // Scale is one of the two cell sizes, so the 64-bit product cannot wrap. At scale 8 the
    // largest n that passes is 268435455 (pixel 2147483640); one more gives 2147483648 and is
    // refused.
    if (n < 0)
        throw Range_Error("Vorn.Drawing.Text: a text cell position or size is negative");
    const std::int64_t pixels = std::int64_t{n} * scale;
    if (pixels > INT32_MAX)
        throw Range_Error("Vorn.Drawing.Text: a text cell position does not fit the pixels");
    return static_cast<int>(pixels);
}

// Only the upper limit is tested, because the callers pass a positive second operand and the sum
// cannot fall below an integer's range.
int Checked_Sum(int a, int b) {
    const std::int64_t sum = std::int64_t{a} + b;
    if (sum > INT32_MAX)
        throw Range_Error("Vorn.Drawing.Text: a text cell position does not fit the pixels");
    return static_cast<int>(sum);
}

} // namespace

int Columns(const Canvas& canvas) {
    // A canvas 21 pixels wide holds 2 columns, and the 5 pixels left over belong to no full cell.
    // A negative width gives 0, not a negative count.
    return canvas.Width > 0 ? canvas.Width / Cell_Width : 0;
}
int Rows(const Canvas& canvas) {
    return canvas.Height > 0 ? canvas.Height / Cell_Height : 0;
}

Rectangle Cell_Rectangle(int column, int row, int columns, int rows) {
    // Corner and size are checked one by one, not their sum: the far edge may lie beyond an
    // integer, which Clip copes with by adding in 64 bits.
    return {Scaled(column, Cell_Width), Scaled(row, Cell_Height), Scaled(columns, Cell_Width),
            Scaled(rows, Cell_Height)};
}

void Draw_Character(const Canvas& canvas, int column, int row, std::uint8_t character,
                    Pixel foreground, Pixel background) {
    const int x = Scaled(column, Cell_Width);
    const int y = Scaled(row, Cell_Height);
    const auto glyph = Glyph(character);
    // Scaled has refused negative positions, so only the right and bottom edges can stick out. The
    // sums are wide because x may be 2147483640, and 8 more no longer fits an int.
    const bool inside = std::int64_t{canvas.Width} >= std::int64_t{x} + Cell_Width &&
                        std::int64_t{canvas.Height} >= std::int64_t{y} + Cell_Height;
    if (inside) {
        for (int r = 0; r < Cell_Height; ++r) {
            Pixel* line =
                canvas.Pixels +
                static_cast<std::size_t>(y + r) * static_cast<std::size_t>(canvas.Stride) +
                static_cast<std::size_t>(x);
            const std::uint8_t bits = glyph[static_cast<std::size_t>(r)];
            // The mask starts at bit 7 for the leftmost pixel: a row of 0x81 sets c = 0 and c = 7
            // to the foreground.
            for (int c = 0; c < Cell_Width; ++c)
                line[c] = (bits & (0x80 >> c)) != 0 ? foreground : background;
        }
        return;
    }
    // A cell that sticks out of the canvas goes pixel by pixel, dropping what is outside.
    for (int r = 0; r < Cell_Height; ++r) {
        const std::uint8_t bits = glyph[static_cast<std::size_t>(r)];
        for (int c = 0; c < Cell_Width; ++c) {
            const std::int64_t px = std::int64_t{x} + c, py = std::int64_t{y} + r;
            // The test must come before the narrowing casts; a wrapped coordinate would turn
            // negative. Set_Pixel then drops what lies past the canvas.
            if (px <= INT32_MAX && py <= INT32_MAX)
                Set_Pixel(canvas, static_cast<int>(px), static_cast<int>(py),
                          (bits & (0x80 >> c)) != 0 ? foreground : background);
        }
    }
}

void Scroll_Text(const Canvas& canvas, int column, int row, int columns, int rows, int lines,
                 Pixel background) {
    if (lines <= 0 || rows < 0)
        throw Range_Error("Vorn.Drawing.Text.Scroll_Text: lines must be positive and rows "
                          "not negative");
    if (lines < rows) {
        Copy(canvas, Cell_Rectangle(column, Checked_Sum(row, lines), columns, rows - lines),
             Scaled(column, Cell_Width), Scaled(row, Cell_Height));
        Fill(canvas, Cell_Rectangle(column, Checked_Sum(row, rows - lines), columns, lines),
             background);
        return;
    }
    // Nothing survives a scroll by the whole height or more, so the block is only filled. Zero
    // rows also end here and give an empty rectangle that draws nothing.
    Fill(canvas, Cell_Rectangle(column, row, columns, rows), background);
}

void Draw_Cursor(const Canvas& canvas, int column, int row) {
    const int x = Scaled(column, Cell_Width);
    // For row 1 the bar starts at 16 + 14 = 30 and covers pixel rows 30 and 31.
    const int y = Checked_Sum(Scaled(row, Cell_Height), Cell_Height - 2);
    // Removal relies on the pixels being unchanged since the first call. If a character is drawn
    // into the cell in between, the bar is overwritten and the second call draws a new one.
    Invert(canvas, {x, y, Cell_Width, 2});
}

} // namespace Vorn::Drawing::Text
