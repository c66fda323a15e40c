// Reading text back from a framebuffer's cells: text Pelmar's own screen draws, and glyphs drawn
// in other colours, read back exactly with the cursor; cells no glyph matches; framebuffers and
// fonts whose sizes do not hold up refused.
#include "tools/vorn/screen_cells.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "library/console/drawing.hpp"
#include "library/console/drawing_text.hpp"
#include "programs/pelmar/pelmar_screen.hpp"
#include "programs/pelmar/tests/memory_surface.hpp"

namespace {

namespace Cells = Vorn::Screen_Cells;
namespace Drawing = Vorn::Drawing;
namespace Screen = Vorn::Pelmar::Screen;
using Vorn::Pelmar::Testing::Memory_Surface;
using Vorn::Text_Console::Attributes;
using Vorn::Text_Console::Screen_Operation;

// Checks the cell reader against pixels drawn by the project's own drawing code and against
// hand-made sizes and fonts. View wraps a pixel vector as a framebuffer, taking its pitch in
// pixels with 0 for unpadded rows, and the local Decode reads it with the console font. Row_Text
// then flattens a row for comparison. The drawing tests go through these helpers, while the tests
// of refused input call the library directly to see its error text. A view only points at the
// pixels, so the vector must outlive it.
Cells::Framebuffer View(const std::vector<Drawing::Pixel>& pixels, std::uint32_t width,
                        std::uint32_t height, std::uint32_t pitch_words = 0) {
    return {{reinterpret_cast<const std::uint8_t*>(pixels.data()), pixels.size() * 4},
            width,
            height,
            (pitch_words == 0 ? width : pitch_words) * 4};
}

// Returns a value, so it can use only the non-fatal EXPECT. On failure it gives an empty screen,
// and the ASSERT on Columns in the first two tests then stops them before At would index into
// nothing.
Cells::Text_Screen Decode(const Cells::Framebuffer& framebuffer) {
    std::string error;
    std::optional<Cells::Text_Screen> screen =
        Cells::Decode(framebuffer, Cells::Console_Font(), error);
    EXPECT_TRUE(screen) << error;
    return screen.value_or(Cells::Text_Screen{});
}

// The row's characters, an unknown cell as '~'.
std::string Row_Text(const Cells::Text_Screen& screen, int row) {
    std::string text;
    for (int column = 0; column < screen.Columns; ++column) {
        const Cells::Cell& cell = screen.At(column, row);
        // An unknown cell also carries a space as its character, so without the mark it would look
        // the same as a blank one.
        text += cell.Known ? static_cast<char>(cell.Character) : '~';
    }
    return text;
}

// Draws each text on the second row of a real screen object, then reads back characters, colours
// and cursor from the surface's pixels alone.
TEST(Screen_Cells, TextPelmarDrawsReadsBackWithItsColoursAndCursor) {
    struct Case {
        const char* Name;
        Attributes Shown;
        std::string Text;
        Cells::Colour Foreground, Background;
    };
    // The reversed cases expect the two colours swapped, which shows that the reader tells glyph
    // from background by shape and not by brightness. In the Latin-1 text the space after \xE9
    // also ends the hex escape, which would swallow a following hex digit.
    const std::vector<Case> cases{
        {"plain", {false, false}, "Vorn: ok", Screen::Normal_Colour, Screen::Background},
        {"bold", {true, false}, "PASS 80", Screen::Bold_Colour, Screen::Background},
        {"reverse", {false, true}, "login:", Screen::Background, Screen::Normal_Colour},
        {"bold reverse", {true, true}, "[!]", Screen::Background, Screen::Bold_Colour},
        {"Latin-1",
         {false, false},
         "caf\xE9 \xFF\xA7\xBF",
         Screen::Normal_Colour,
         Screen::Background},
        {"descenders", {false, false}, "gjpqy|", Screen::Normal_Colour, Screen::Background},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Memory_Surface surface{160, 64}; // 20 x 4 cells
        Screen::Surface_Screen screen{surface, nullptr};
        screen.Attach(8);
        // Written before the attributes change, so the first row must keep the normal colour
        // whatever the case sets; this is checked at the end of the loop.
        screen.Put("first line\n");
        screen.Apply(Screen_Operation::Set_Attributes(c.Shown));
        screen.Put(c.Text);
        const Cells::Text_Screen read = Decode(View(surface.Pixels, 160, 64));
        ASSERT_EQ(read.Columns, 20);
        ASSERT_EQ(read.Rows, 4);
        EXPECT_EQ(read.Unknown, 0);
        EXPECT_EQ(Row_Text(read, 0), "first line          ");
        // The rest of the row must read as spaces: "login:" has 6 characters, so 14 spaces follow.
        EXPECT_EQ(Row_Text(read, 1), c.Text + std::string(20 - c.Text.size(), ' '));
        EXPECT_EQ(Row_Text(read, 3), std::string(20, ' '));
        for (std::size_t i = 0; i < c.Text.size(); ++i) {
            const Cells::Cell& cell = read.At(static_cast<int>(i), 1);
            EXPECT_EQ(cell.Background, c.Background) << i;
            // A space is a cell of one colour, for which the reader reports the background as the
            // foreground too, so only drawn glyphs are compared here.
            if (c.Text[i] != ' ') {
                EXPECT_EQ(cell.Foreground, c.Foreground) << i;
            }
        }
        EXPECT_EQ(read.At(0, 0).Foreground, Screen::Normal_Colour);
        // The cursor stands just after the last character: "PASS 80" puts it at column 7 of row 1.
        EXPECT_EQ(read.Cursor, (Cells::Position{static_cast<int>(c.Text.size()), 1}));
        EXPECT_TRUE(read.Holds_Text());
    }
}

// A canvas of whole cells drawn directly, with a pitch wider than its rows where asked.
struct Canvas_Pixels {
    // Must stay declared before Canvas, because members are initialised in this order and Canvas
    // takes the vector's data pointer. Resizing the vector later would leave Canvas pointing at
    // old storage.
    std::vector<Drawing::Pixel> Pixels;
    Drawing::Canvas Canvas;
    Canvas_Pixels(int width, int height, int stride, Drawing::Pixel fill)
        : Pixels(static_cast<std::size_t>(stride * height), fill), Canvas{Pixels.data(), width,
                                                                          height, stride} {}
};

// Covers colours the console does not use, a padded pitch, pixels outside the whole cells and a
// cursor on top of a glyph, all in one framebuffer.
TEST(Screen_Cells, GlyphsInOtherColoursAndTheCursorOverAGlyph) {
    // 3 x 2 cells and 5 pixels more across, 7 rows more down, each row padded to 30 pixels:
    // what lies outside the whole cells is noise the reader leaves out.
    Canvas_Pixels c(29, 39, 30, 0x00FF00FF);
    // The noise is computed from the index, so each run sees the same pixels.
    for (std::size_t i = 0; i < c.Pixels.size(); ++i)
        c.Pixels[i] = static_cast<Drawing::Pixel>(i * 2654435761u);
    const struct {
        char Character;
        Drawing::Pixel Foreground, Background;
    } drawn[6] = {{'g', 0x00AA00, 0x0000AA}, {'#', 0xFFFF55, 0xAA0000}, {' ', 0, 0x55FFFF},
                  {'Z', 0x123456, 0x654321}, {'\x01', 0xAAAAAA, 0},     {'y', 0xAAAAAA, 0}};
    // Cell i lands at column i % 3 and row i / 3, so 4 goes to column 1 of row 1. The foreground
    // gets a top byte of 0xFF and the background none, which the reader must ignore.
    for (int i = 0; i < 6; ++i)
        Drawing::Text::Draw_Character(c.Canvas, i % 3, i / 3,
                                      static_cast<std::uint8_t>(drawn[i].Character),
                                      drawn[i].Foreground | 0xFF000000u, drawn[i].Background);
    // Inverting turns the foreground 0x00AA00 into 0xFF55FF and the background 0x0000AA into
    // 0xFFFF55 in the bar. The cell then holds more than two colours, so it reads only once the
    // bar is taken off.
    Drawing::Text::Draw_Cursor(c.Canvas, 0, 0); // over the 'g', whose tail reaches the bar
    // 29 pixels give 3 whole columns and 39 rows give 2; the pitch is 30 pixels, or 120 bytes.
    const Cells::Text_Screen read = Decode(View(c.Pixels, 29, 39, 30));
    ASSERT_EQ(read.Columns, 3);
    ASSERT_EQ(read.Rows, 2);
    EXPECT_EQ(Row_Text(read, 0), "g# ");
    EXPECT_EQ(Row_Text(read, 1), "Z y"); // a control code draws blank: a space
    for (int i = 0; i < 6; ++i) {
        const Cells::Cell& cell = read.At(i % 3, i / 3);
        EXPECT_EQ(cell.Background, drawn[i].Background) << i;
        // The two blank cells have no foreground pixels to recover, so their drawn foreground
        // cannot be expected back.
        if (drawn[i].Character != ' ' && drawn[i].Character != '\x01') {
            EXPECT_EQ(cell.Foreground, drawn[i].Foreground) << i;
        }
    }
    EXPECT_EQ(read.Cursor, (Cells::Position{0, 0}));
    // This cell is all background, so its mean is exactly that colour.
    EXPECT_EQ(read.At(2, 0).Average, 0x55FFFFu);
}

// Each way of spoiling must fail both as it stands and with the bar taken off, and must leave the
// neighbouring cells readable.
TEST(Screen_Cells, ACellNoGlyphMatchesIsUnknownAndTheRestStillReads) {
    struct Case {
        const char* Name;
        void (*Spoil)(const Drawing::Canvas& canvas); // cell (1, 0) spoiled
    };
    const std::vector<Case> cases{
        {"checkerboard",
         [](const Drawing::Canvas& canvas) {
             // Both colours cover 64 pixels, so this is the tie case, and neither choice of
             // foreground gives a glyph.
             for (int y = 0; y < 16; ++y)
                 for (int x = 0; x < 8; ++x)
                     Drawing::Set_Pixel(canvas, 8 + x, y, (x + y) % 2 == 0 ? 0xAAAAAA : 0);
         }},
        {"a glyph with a pixel more",
         [](const Drawing::Canvas& canvas) {
             Drawing::Text::Draw_Character(canvas, 1, 0, 'A', 0xAAAAAA, 0);
             // Sets the top left pixel of the cell in the glyph's own colour: still two colours,
             // but the pattern is no longer an exact one.
             Drawing::Set_Pixel(canvas, 8, 0, 0xAAAAAA);
         }},
        {"three colours",
         [](const Drawing::Canvas& canvas) {
             Drawing::Text::Draw_Character(canvas, 1, 0, 'A', 0xAAAAAA, 0);
             // The red pixel lies in the bottom row, within the bar. Inverting it gives 0x00FFFF,
             // still a colour of its own, so the second try fails as well.
             Drawing::Set_Pixel(canvas, 15, 15, 0xFF0000);
         }},
        {"a bar over three rows",
         [](const Drawing::Canvas& canvas) {
             Drawing::Text::Draw_Character(canvas, 1, 0, 'A', 0xAAAAAA, 0);
             // Inverts rows 13 to 15, while the reader takes off only 14 and 15, so row 13 stays
             // inverted and the cell matches nothing.
             Drawing::Invert(canvas, {8, 13, 8, 3});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Canvas_Pixels p(32, 16, 32, 0);
        // The 'b' in column 1 is drawn first and then spoiled.
        for (int column = 0; column < 4; ++column)
            Drawing::Text::Draw_Character(p.Canvas, column, 0,
                                          static_cast<std::uint8_t>("ab:d"[column]), 0xAAAAAA, 0);
        c.Spoil(p.Canvas);
        const Cells::Text_Screen read = Decode(View(p.Pixels, 32, 16));
        EXPECT_EQ(Row_Text(read, 0), "a~:d");
        EXPECT_EQ(read.Unknown, 1);
        // A failed second try must not leave a cursor behind.
        EXPECT_FALSE(read.Cursor);
        EXPECT_TRUE(read.Holds_Text()); // one cell in four
    }
}

// A colour ramp changes red with every pixel across, so each cell holds eight reds and can never
// be two colours. All 10 x 3 = 30 cells are therefore unknown.
TEST(Screen_Cells, APictureIsNoText) {
    Canvas_Pixels p(80, 48, 80, 0);
    // The largest values, 79 * 3 = 237 for red and 47 * 5 = 235 for blue, fit in a byte, so the
    // channels do not run into each other.
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 80; ++x)
            Drawing::Set_Pixel(p.Canvas, x, y, static_cast<Drawing::Pixel>(x * 3 << 16 | y * 5));
    const Cells::Text_Screen read = Decode(View(p.Pixels, 80, 48));
    EXPECT_EQ(read.Unknown, 30);
    EXPECT_FALSE(read.Holds_Text());
    // The mean of the first cell: red 3 * (0 .. 7), blue 5 * (0 .. 15).
    EXPECT_EQ(read.At(0, 0).Average, (10u << 16) | 37u);
}

// Pairs sizes on either side of each limit with the exact error text, or with an empty text where
// the framebuffer must be read.
TEST(Screen_Cells, FramebuffersWhoseSizesDoNotHoldUpAreRefused) {
    struct Case {
        std::uint32_t Width, Height, Pitch;
        std::size_t Bytes;
        const char* Error; // empty: read
    };
    // The three largest cases guard the 64-bit arithmetic. In 32 bits the width 0xFFFFFFFF times 4
    // would wrap to 0xFFFFFFFC, the very pitch given, and 0x40000000 times 4 would wrap to 0. The
    // last passes the pitch check with equality and needs (2^32 - 1) * (2^32 - 4) bytes, which
    // still fits in 64 bits.
    const std::vector<Case> cases{
        {16, 16, 64, 1024, ""},
        {16, 16, 64, 1023, "the framebuffer holds 1023 bytes; its rows need 1024"},
        {16, 16, 64, 0, "the framebuffer holds 0 bytes; its rows need 1024"},
        {16, 16, 80, 15 * 80 + 64, ""}, // the last row needs no padding
        {16, 16, 80, 15 * 80 + 63, "the framebuffer holds 1263 bytes; its rows need 1264"},
        {16, 16, 60, 4096, "the framebuffer's pitch of 60 bytes is not a row of whole pixels"},
        {16, 16, 66, 4096, "the framebuffer's pitch of 66 bytes is not a row of whole pixels"},
        {0, 16, 64, 4096, "the framebuffer has no pixels"},
        {16, 0, 64, 4096, "the framebuffer has no pixels"},
        {7, 15, 28, 420, ""}, // smaller than a cell: read, as no cells
        {0xFFFFFFFFu, 2, 0xFFFFFFFCu, 4096,
         "the framebuffer's pitch of 4294967292 bytes is not a row of whole pixels"},
        {0x40000000u, 0xFFFFFFFFu, 0, 4096,
         "the framebuffer's pitch of 0 bytes is not a row of whole pixels"},
        {0x3FFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFCu, 4096,
         "the framebuffer holds 4096 bytes; its rows need 18446744052234715140"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.Width) + " x " + std::to_string(c.Height) + " pitch " +
                     std::to_string(c.Pitch) + " in " + std::to_string(c.Bytes));
        const std::vector<std::uint8_t> bytes(c.Bytes, 0);
        std::string error;
        const auto read =
            Cells::Decode({bytes, c.Width, c.Height, c.Pitch}, Cells::Console_Font(), error);
        EXPECT_EQ(read.has_value(), std::string(c.Error).empty());
        // Also requires the error to stay empty when the framebuffer is read.
        EXPECT_EQ(error, c.Error);
        if (read) {
            // Holds for the 7 x 15 case as well, where both counts are 0 and so is the number of
            // cells.
            EXPECT_EQ(read->Cells.size(), static_cast<std::size_t>(read->Columns) *
                                              static_cast<std::size_t>(read->Rows));
        }
    }
}

// Refuses sizes around and far from 4096, then uses a nearly empty font to show that lookups are
// exact and depend on the font given.
TEST(Screen_Cells, AFontIsExactly256GlyphsOf16Bytes) {
    for (const std::size_t size : {std::size_t{0}, std::size_t{16}, std::size_t{4095},
                                   std::size_t{4097}, std::size_t{8192}}) {
        std::string error;
        EXPECT_FALSE(Cells::Font::Parse(std::vector<std::uint8_t>(size, 0x18), error)) << size;
        EXPECT_EQ(error,
                  "a font holds 4096 bytes (256 glyphs of 8 x 16), not " + std::to_string(size));
    }
    // A font of its own: only code 'A' has a glyph (a bar), every other glyph blank.
    std::vector<std::uint8_t> bytes(4096, 0);
    // Row 3 of glyph 65 is byte 65 * 16 + 3 = 1043.
    bytes['A' * 16 + 3] = 0xFF;
    std::string error;
    const std::optional<Cells::Font> font = Cells::Font::Parse(bytes, error);
    ASSERT_TRUE(font) << error;
    Cells::Pattern bar{};
    bar[3] = 0xFF;
    EXPECT_EQ(font->Character(bar), std::optional<std::uint8_t>('A'));
    // 255 codes share the blank pattern and 0 is the lowest of them, yet the answer must be a
    // space.
    EXPECT_EQ(font->Character(Cells::Pattern{}), std::optional<std::uint8_t>(' '));
    // One more pixel makes a pattern greater than every entry in the table, so the search runs off
    // its end and must give nothing.
    bar[4] = 0x01;
    EXPECT_EQ(font->Character(bar), std::nullopt);
    // The console font's 'A' is no glyph of this one.
    const auto glyph = Drawing::Text::Glyph('A');
    // The same pattern is looked up in both fonts: it is missing from the small one and gives 'A'
    // in the console font, which also shows that no lower code there has the same glyph.
    Cells::Pattern a{};
    std::memcpy(a.data(), glyph.data(), a.size());
    EXPECT_EQ(font->Character(a), std::nullopt);
    EXPECT_EQ(Cells::Console_Font().Character(a), std::optional<std::uint8_t>('A'));
}

} // namespace
