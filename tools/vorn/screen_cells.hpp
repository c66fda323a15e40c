// The text a framebuffer shows, read back from its pixels: each 8 x 16 cell from the top left
// corner matched against a font's glyphs in the two colours the cell holds, the cursor bar (the
// two bottom pixel rows inverted) found and taken off. A framebuffer that does not hold a text
// grid in that raster reads as one, but with most cells unknown.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace Vorn::Screen_Cells {

inline constexpr int Cell_Width = 8;
inline constexpr int Cell_Height = 16;
inline constexpr std::size_t Glyph_Count = 256;
inline constexpr std::size_t Font_Size = Glyph_Count * Cell_Height;

// A glyph's pixels: a byte a row, top first, bit 7 the leftmost pixel.
using Pattern = std::array<std::uint8_t, Cell_Height>;

// A font of 256 glyphs of 8 x 16 pixels indexed by the character code, 16 bytes each.
class Font {
  public:
    // Nothing, with the reason, unless the bytes are exactly 256 glyphs.
    static std::optional<Font> Parse(std::span<const std::uint8_t> bytes, std::string& error);

    // The character whose glyph has the pattern: the blank pattern is a space, any other the
    // lowest code that has it; nothing when no glyph has it.
    std::optional<std::uint8_t> Character(const Pattern& pattern) const;

  private:
    std::vector<std::pair<Pattern, std::uint8_t>> sorted_{}; // by pattern, then code
};

// The font the consoles draw their text with (the console font the install's
// display/settings/font names).
const Font& Console_Font();

// The pixels: 32-bit words 0xXXRRGGBB (the top byte is ignored), Pitch bytes from one row to the
// next.
struct Framebuffer {
    std::span<const std::uint8_t> Bytes{};
    std::uint32_t Width = 0;
    std::uint32_t Height = 0;
    std::uint32_t Pitch = 0;
};

using Colour = std::uint32_t; // 0xRRGGBB

struct Cell {
    std::uint8_t Character = ' ';
    // False for a cell no glyph of the font matches in any two of its colours.
    bool Known = true;
    Colour Foreground = 0;
    Colour Background = 0;
    // The cell's mean colour, for a coarse picture of what is no text.
    Colour Average = 0;

    bool operator==(const Cell&) const = default;
};

struct Position {
    int Column = 0;
    int Row = 0;

    bool operator==(const Position&) const = default;
};

struct Text_Screen {
    int Columns = 0; // whole cells across and down; pixels to the right and below are left out
    int Rows = 0;
    std::vector<Cell> Cells{}; // row by row
    std::optional<Position> Cursor{};
    int Unknown = 0; // cells no glyph matches

    // Most cells read as text (at most a quarter unknown).
    bool Holds_Text() const;
    const Cell& At(int column, int row) const {
        return Cells[static_cast<std::size_t>(row) * static_cast<std::size_t>(Columns) +
                     static_cast<std::size_t>(column)];
    }
};

// The framebuffer's text. Nothing, with the reason, for a framebuffer without pixels, a pitch
// that is not whole pixels or is narrower than a row, or bytes too few for its rows.
std::optional<Text_Screen> Decode(const Framebuffer& framebuffer, const Font& font,
                                  std::string& error);

} // namespace Vorn::Screen_Cells
