// Pixel drawing and glyph text, checked against small pictures: '#' foreground, '.' zero,
// other letters for other pixel values.
#include "library/console/drawing.hpp"
#include "library/console/drawing_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/kernel/errors.hpp"

namespace {

using namespace Vorn::Drawing;
namespace Text = Vorn::Drawing::Text;

// A canvas with its own pixels, and a text picture of them.
struct Surface {
    std::vector<Pixel> pixels;
    // Points into `pixels`, which must stay declared first because members are initialised in
    // declaration order. Moving a Surface keeps the vector's buffer, so the canvas stays valid;
    // the canvas of a copy would still draw into the source's pixels.
    Canvas canvas;
    Surface(int width, int height, Pixel fill = 0)
        : pixels(static_cast<std::size_t>(width * height), fill),
          canvas(To_Canvas(pixels.data(), width, height)) {}

    // Rows y0 .. y0 + rows - 1 of the columns x0 .. x0 + columns - 1.
    std::string Picture(int x0, int y0, int columns, int rows) const {
        std::string text;
        for (int y = y0; y < y0 + rows; ++y) {
            for (int x = x0; x < x0 + columns; ++x) {
                const Pixel p = Get_Pixel(canvas, x, y);
                // The whole value is compared, top byte included. Other values map to a letter
                // modulo 26: 1 gives 'b', 2 gives 'c', and 27 would give 'b' again, so the tests
                // use small distinct values.
                text += p == 0 ? '.' : p == 0xFFFFFF ? '#' : static_cast<char>('a' + p % 26);
            }
            text += '\n';
        }
        return text;
    }
    std::string Picture() const { return Picture(0, 0, canvas.Width, canvas.Height); }
};

TEST(Drawing, RgbAndClip) {
    EXPECT_EQ(Rgb(255, 128, 0), 0xFF8000u);
    EXPECT_THROW(Rgb(256, 0, 0), Vorn::Program_Error);
    EXPECT_THROW(Rgb(0, -1, 0), Vorn::Program_Error);
    // Columns -5 to 4 are asked for and 0 to 4 remain, hence width 5; the same holds for the rows.
    EXPECT_EQ(Clip({-5, -5, 10, 10}, 100, 100), (Rectangle{0, 0, 5, 5}));
    EXPECT_EQ(Clip({95, 98, 10, 10}, 100, 100), (Rectangle{95, 98, 5, 2}));
    EXPECT_EQ(Clip({100, 0, 10, 10}, 100, 100), Empty_Rectangle);
    EXPECT_EQ(Clip({0, 0, -3, 10}, 100, 100), Empty_Rectangle);
    // Left plus width does not fit in 32 bits in this case: a wrapped sum would be negative. The
    // next two cases have a right edge of -1, which leaves nothing, and one far past the canvas,
    // which is cut to 100.
    EXPECT_EQ(Clip({INT32_MAX - 1, 0, INT32_MAX, 10}, 100, 100), Empty_Rectangle);
    EXPECT_EQ(Clip({INT32_MIN, 0, INT32_MAX, 10}, 100, 100), Empty_Rectangle);
    EXPECT_EQ(Clip({-10, 0, INT32_MAX, 10}, 100, 100), (Rectangle{0, 0, 100, 10}));
}

TEST(Drawing, FillInvertAndPixels) {
    Surface s(6, 4);
    // Columns and rows -5 to 1 are covered, so only the 2 x 2 corner is painted. The second fill
    // starts at column 7 of a 6-wide canvas and paints nothing.
    Fill(s.canvas, {-5, -5, 7, 7}, 0xFFFFFF);
    Fill(s.canvas, {7, 0, 3, 3}, 0xFFFFFF);
    Set_Pixel(s.canvas, 5, 3, 1);
    // Writes outside the canvas are ignored, while Get_Pixel throws for such a position, as the
    // end of this test checks.
    Set_Pixel(s.canvas, 6, 3, 1);
    Set_Pixel(s.canvas, -1, 0, 1);
    EXPECT_EQ(s.Picture(), "##....\n"
                           "##....\n"
                           "......\n"
                           ".....b\n");
    // Covers columns 1 to 3 of rows 1 and 2. Pixel (1, 1) was foreground and turns to zero; the
    // other five were zero and turn to foreground.
    Invert(s.canvas, {1, 1, 3, 2});
    EXPECT_EQ(s.Picture(), "##....\n"
                           "#.##..\n"
                           ".###..\n"
                           ".....b\n");
    Invert(s.canvas, {1, 1, 3, 2});
    // A picture row is 6 characters and a line end, so offset 7 is the start of row 1.
    EXPECT_EQ(s.Picture().substr(7, 7), "##....\n") << "inverting twice restores";
    s.pixels[0] = 0xAB123456;
    Invert(s.canvas, {0, 0, 1, 1});
    EXPECT_EQ(s.pixels[0], 0xABEDCBA9u) << "the top byte is left alone";
    EXPECT_THROW(Get_Pixel(s.canvas, 6, 0), Vorn::Program_Error);
    EXPECT_THROW(Get_Pixel(s.canvas, 0, -1), Vorn::Program_Error);
}

TEST(Drawing, CopiesOverlapWithoutSmearing) {
    // Every row holds its own number; copies up and down shift the rows whole.
    const auto numbered = [] {
        Surface s(100, 100);
        for (int y = 0; y < 100; ++y)
            Fill(s.canvas, {0, y, 100, 1}, static_cast<Pixel>(y + 1));
        return s;
    };
    Surface up = numbered();
    // Rows 16 to 99 move to 0 to 83, so source and destination overlap. Copied from the bottom,
    // row 83 would be overwritten with 100 before row 67 reads it, and row 67 would hold 100
    // instead of 84.
    Copy(up.canvas, {0, 16, 100, 84}, 0, 0);
    for (int y = 0; y < 84; ++y)
        ASSERT_EQ(Get_Pixel(up.canvas, 50, y), static_cast<Pixel>(y + 17)) << y;
    EXPECT_EQ(Get_Pixel(up.canvas, 0, 99), 100u);

    Surface down = numbered();
    // The opposite direction needs the opposite order: copied from the top, row 16 would already
    // hold 1 when row 32 reads it, and row 32 would hold 1 instead of 17.
    Copy(down.canvas, {0, 0, 100, 84}, 0, 16);
    for (int y = 16; y < 100; ++y)
        ASSERT_EQ(Get_Pixel(down.canvas, 99, y), static_cast<Pixel>(y - 15)) << y;
    EXPECT_EQ(Get_Pixel(down.canvas, 0, 15), 16u);

    // Clipping on both sides: a source partly outside, a destination partly outside.
    Surface small(4, 3);
    Fill(small.canvas, {0, 0, 2, 1}, 0xFFFFFF);
    // The source loses its column -1 and row -1, and the destination must shift by the same
    // amount, from (2, 1) to (3, 2). Two pixels are left, for columns 3 and 4, and column 4 is
    // outside: one pixel is written.
    Copy(small.canvas, {-1, -1, 3, 2}, 2, 1);
    EXPECT_EQ(small.Picture(), "##..\n"
                               "....\n"
                               "...#\n");
    // The destination lies wholly outside, and INT32_MAX plus the width does not fit in 32 bits.
    Copy(small.canvas, {0, 0, 4, 3}, INT32_MAX, INT32_MIN);

    // Filled with 2, shown as 'c', so that a pixel left alone differs from a copied zero. Source
    // pixels (0, 0) to (1, 1) land at (1, 1), and the second of the two rows falls below the
    // target.
    Surface target(3, 2, 2);
    Copy_To(small.canvas, {-1, -1, 3, 3}, target.canvas, 0, 0);
    EXPECT_EQ(target.Picture(), "ccc\n"
                                "c##\n");
}

TEST(Drawing_Text, AGlyphInACell) {
    Surface s(16, 16);
    Text::Draw_Character(s.canvas, 0, 0, 'A', 0xFFFFFF, 0);
    // Positions count cells of 8 x 16 pixels, so column 1 starts at pixel 8. The colours are
    // swapped here, which makes the '.' pixels the glyph.
    Text::Draw_Character(s.canvas, 1, 0, 'g', 0, 0xFFFFFF);
    EXPECT_EQ(s.Picture(), "........########\n"
                           "........########\n"
                           "........########\n"
                           "..###...########\n"
                           ".#...#..########\n"
                           ".#...#..########\n"
                           ".#...#..##....##\n"
                           ".#####..#.###.##\n"
                           ".#...#..#.###.##\n"
                           ".#...#..#.###.##\n"
                           ".#...#..#.###.##\n"
                           ".#...#..##....##\n"
                           "........#####.##\n"
                           "........#.###.##\n"
                           "........##...###\n"
                           "........########\n");
}

TEST(Drawing_Text, TheFontCoversAsciiAndLatin1) {
    // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would not
    // end.
    for (int code = 0; code < 256; ++code) {
        int bits = 0;
        for (const std::uint8_t row : Text::Glyph(static_cast<std::uint8_t>(code)))
            bits += row != 0;
        // Blank are 0 to 32 and 127 to 160: the controls, the space, delete and the no-break
        // space.
        const bool drawn = (code >= 33 && code <= 126) || code >= 161;
        EXPECT_EQ(bits != 0, drawn) << code;
    }
    // A composed letter is its base letter with an accent above it.
    const auto e = Text::Glyph('e'), e_acute = Text::Glyph(0xE9);
    for (int r = 6; r < 16; ++r)
        EXPECT_EQ(e[static_cast<std::size_t>(r)], e_acute[static_cast<std::size_t>(r)]);
    EXPECT_NE(e_acute[3], 0);

    // Blank glyphs draw background only.
    for (const std::uint8_t code : {std::uint8_t{' '}, std::uint8_t{7}, std::uint8_t{160}}) {
        // The fill 5 differs from both colours passed below, so a pixel that the call skips fails
        // the check too.
        Surface s(8, 16, 5);
        Text::Draw_Character(s.canvas, 0, 0, code, 0xFFFFFF, 3);
        for (const Pixel p : s.pixels)
            ASSERT_EQ(p, 3u) << int{code};
    }
}

TEST(Drawing_Text, CellsAtTheEdgeAreClipped) {
    // Column 12 of a 100-pixel-wide canvas covers pixels 96 to 103: 96 to 99 are drawn.
    Surface s(100, 20, 1);
    Text::Draw_Character(s.canvas, 12, 0, ' ', 0, 2);
    for (int y = 0; y < 16; ++y) {
        for (int x = 96; x < 100; ++x)
            ASSERT_EQ(Get_Pixel(s.canvas, x, y), 2u);
        ASSERT_EQ(Get_Pixel(s.canvas, 95, y), 1u);
    }
    EXPECT_EQ(Get_Pixel(s.canvas, 99, 16), 1u);
    Text::Draw_Character(s.canvas, 0, 1, 'H', 0xFFFFFF, 0); // rows 16..31 of a 20-row canvas
    EXPECT_EQ(s.Picture(0, 16, 8, 4), "........\n"
                                      "........\n"
                                      "........\n"
                                      ".#...#..\n");
    EXPECT_THROW(Text::Draw_Character(s.canvas, -1, 0, 'x', 0, 0), Vorn::Range_Error);
    // INT32_MAX / 8 times the cell height of 16 exceeds the int range. Such a row is refused, as a
    // negative cell is, whereas a cell partly outside is clipped.
    EXPECT_THROW(Text::Draw_Character(s.canvas, 0, INT32_MAX / 8, 'x', 0, 0), Vorn::Range_Error);

    // Partial cells do not count: 1023 / 8 gives 127 and 767 / 16 gives 47. Only the size matters
    // here, so the canvas needs no pixels.
    EXPECT_EQ(Text::Columns(To_Canvas(nullptr, 1023, 767)), 127);
    EXPECT_EQ(Text::Rows(To_Canvas(nullptr, 1023, 767)), 47);
    EXPECT_EQ(Text::Cell_Rectangle(2, 3, 4, 5), (Rectangle{16, 48, 32, 80}));
}

TEST(Drawing_Text, ScrollAndCursor) {
    // Three text rows of one column, each cell filled with its own value.
    Surface s(8, 48);
    for (int row = 0; row < 3; ++row)
        Fill(s.canvas, Text::Cell_Rectangle(0, row, 1, 1), static_cast<Pixel>(row + 1));
    // Pixel rows 16 to 47 move up to 0 to 31, and the freed rows 32 to 47 take the value 9.
    Text::Scroll_Text(s.canvas, 0, 0, 1, 3, 1, 9);
    EXPECT_EQ(Get_Pixel(s.canvas, 0, 0), 2u);
    EXPECT_EQ(Get_Pixel(s.canvas, 7, 31), 3u);
    EXPECT_EQ(Get_Pixel(s.canvas, 3, 32), 9u);
    // The block is text rows 1 and 2 only, so pixel row 15, the last one of text row 0, must keep
    // its 2.
    Text::Scroll_Text(s.canvas, 0, 1, 1, 2, 2, 7);
    EXPECT_EQ(Get_Pixel(s.canvas, 0, 15), 2u);
    EXPECT_EQ(Get_Pixel(s.canvas, 0, 16), 7u) << "lines >= rows blanks the block";
    EXPECT_EQ(Get_Pixel(s.canvas, 0, 47), 7u);
    EXPECT_THROW(Text::Scroll_Text(s.canvas, 0, 0, 1, 3, 0, 0), Vorn::Range_Error);
    EXPECT_THROW(Text::Scroll_Text(s.canvas, 0, 0, 1, -1, 1, 0), Vorn::Range_Error);

    Surface c(8, 16);
    Text::Draw_Character(c.canvas, 0, 0, 'y', 0xFFFFFF, 0);
    const std::vector<Pixel> before = c.pixels;
    // The cursor inverts the two lowest pixel rows of the cell, 14 and 15, where the tail of the
    // 'y' shows through. Drawing it again erases it, provided the cell has not changed in between.
    Text::Draw_Cursor(c.canvas, 0, 0);
    EXPECT_EQ(c.Picture(0, 13, 8, 3), ".#...#..\n"
                                      "##...###\n"
                                      "########\n");
    Text::Draw_Cursor(c.canvas, 0, 0);
    EXPECT_EQ(c.pixels, before);
}

} // namespace
