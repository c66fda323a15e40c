// Fuzzes the framebuffer's cell reader two ways. Raw: any geometry over any bytes must be read
// within the bytes or refused, and a screen read must be whole. Drawn: text the console font
// draws in a few colour pairs, with or without the cursor bar, must read back exactly.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "library/console/drawing.hpp"
#include "library/console/drawing_text.hpp"
#include "tools/vorn/screen_cells.hpp"

namespace {

using namespace Vorn;

// It aborts in builds with NDEBUG too, where an assert would vanish, and the fuzzer records the
// abort as a crash.
void Require(bool condition) {
    if (!condition)
        std::abort();
}

using Screen_Cells::Console_Font;

// Past the end it yields zeros, so a short input still describes a complete case. The order of the
// Next calls gives each input byte its meaning; changing it changes what saved inputs test.
struct Byte_Reader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    std::uint8_t Next() { return at < size ? data[at++] : 0; }
};

void Raw(Byte_Reader& in) {
    Screen_Cells::Framebuffer framebuffer;
    framebuffer.Width = in.Next() | static_cast<std::uint32_t>(in.Next() & 1) << 8;
    framebuffer.Height = in.Next();
    // The pitch may be shorter than a row of pixels or no multiple of four: 10 and 3 give 43
    // bytes, whatever the width is. Decode has to cope with both.
    framebuffer.Pitch = in.Next() * 4u + (in.Next() & 7);
    // The rest as the bytes, in a buffer of their own so that a read beyond them is caught.
    std::vector<std::uint8_t> bytes(in.data + in.at, in.data + in.size);
    framebuffer.Bytes = bytes;
    std::string error;
    const auto screen = Screen_Cells::Decode(framebuffer, Console_Font(), error);
    if (!screen) {
        // A refusal is a fine outcome for random geometry, but it must come with a reason.
        Require(!error.empty());
        return;
    }
    // Only whole cells count: a framebuffer 20 pixels wide and 40 high has 2 columns and 2 rows.
    Require(screen->Columns == static_cast<int>(framebuffer.Width / 8));
    Require(screen->Rows == static_cast<int>(framebuffer.Height / 16));
    Require(screen->Cells.size() ==
            static_cast<std::size_t>(screen->Columns) * static_cast<std::size_t>(screen->Rows));
    // The reader's own total is checked against a count made from the cells' flags.
    int unknown = 0;
    for (const Screen_Cells::Cell& cell : screen->Cells)
        unknown += cell.Known ? 0 : 1;
    Require(unknown == screen->Unknown);
    if (screen->Cursor)
        Require(screen->Cursor->Column < screen->Columns && screen->Cursor->Row < screen->Rows);
    // Any length of font other than 4096 is refused.
    std::string font_error;
    Require(Screen_Cells::Font::Parse(bytes, font_error).has_value() ==
            (bytes.size() == Screen_Cells::Font_Size));
}

struct Colours {
    Drawing::Pixel Foreground, Background;
};
// The two colours of each pair differ; with equal colours a glyph could not be told from its
// background.
constexpr Colours Pairs[] = {{0xAAAAAA, 0x000000}, {0xFFFFFF, 0x000000}, {0x000000, 0xAAAAAA},
                             {0x000000, 0xFFFFFF}, {0x00AA00, 0x0000AA}, {0xFFFF55, 0xAA0000}};

void Drawn(Byte_Reader& in) {
    const int columns = 1 + in.Next() % 12, rows = 1 + in.Next() % 6;
    // The leftover edge is always smaller than a cell, so it must not add a column or row: 3
    // columns and 5 extra pixels make 29, and 29 / 8 is still 3.
    const int extra_x = in.Next() % 8, extra_y = in.Next() % 16;
    const int width = columns * 8 + extra_x, height = rows * 16 + extra_y;
    // The top byte of each pixel is noise the reader must ignore.
    const std::uint32_t top = static_cast<std::uint32_t>(in.Next()) << 24;
    std::vector<Drawing::Pixel> pixels(static_cast<std::size_t>(width * height), top);
    // The canvas's last field counts pixels, while the framebuffer's pitch below counts bytes,
    // hence the factor of 4 there.
    const Drawing::Canvas canvas{pixels.data(), width, height, width};
    std::vector<std::uint8_t> characters;
    std::vector<Colours> colours;
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column) {
            const std::uint8_t character = in.Next();
            const Colours pair = Pairs[in.Next() % std::size(Pairs)];
            Drawing::Text::Draw_Character(canvas, column, row, character, pair.Foreground | top,
                                          pair.Background | top);
            characters.push_back(character);
            colours.push_back(pair);
        }
    const std::uint8_t cursor_at = in.Next();
    // The grid has at most 72 cells, so many byte values mean no cursor. On a 5 x 2 grid, 7 puts
    // it at column 2 of row 1 and 10 draws none.
    const bool cursor = cursor_at < columns * rows;
    if (cursor)
        Drawing::Text::Draw_Cursor(canvas, cursor_at % columns, cursor_at / columns);

    Screen_Cells::Framebuffer framebuffer{
        {reinterpret_cast<const std::uint8_t*>(pixels.data()), pixels.size() * 4},
        static_cast<std::uint32_t>(width),
        static_cast<std::uint32_t>(height),
        static_cast<std::uint32_t>(width * 4)};
    std::string error;
    const auto screen = Screen_Cells::Decode(framebuffer, Console_Font(), error);
    Require(screen && screen->Columns == columns && screen->Rows == rows && screen->Unknown == 0);
    // This works both ways: a drawn bar must be found, and the bottom rows of a glyph must not be
    // mistaken for one.
    Require(screen->Cursor.has_value() == cursor);
    if (cursor)
        Require(screen->Cursor->Column == cursor_at % columns &&
                screen->Cursor->Row == cursor_at / columns);
    for (std::size_t i = 0; i < characters.size(); ++i) {
        const Screen_Cells::Cell& cell = screen->Cells[i];
        // Glyphs are compared and not character codes, because characters with the same shape
        // cannot be told apart from pixels.
        const auto drawn = Drawing::Text::Glyph(characters[i]);
        const auto read = Drawing::Text::Glyph(cell.Character);
        Require(std::equal(drawn.begin(), drawn.end(), read.begin()));
        Require(cell.Background == colours[i].Background);
        // A glyph with no set pixels shows nothing of its foreground, so that colour cannot be
        // read back. Such a cell must read as a space, and only its background is compared.
        const bool blank = std::all_of(drawn.begin(), drawn.end(), [](auto b) { return b == 0; });
        Require(blank ? cell.Character == ' ' : cell.Foreground == colours[i].Foreground);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Byte_Reader in{data, size};
    // The lowest bit of the first byte picks the check, so the fuzzer can reach both from one set
    // of inputs. Empty input reads as 0 and goes to Raw.
    if ((in.Next() & 1) == 0)
        Raw(in);
    else
        Drawn(in);
    return 0;
}
