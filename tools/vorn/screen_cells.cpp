// Reading a framebuffer's text cells: the font's glyphs sorted by pattern, and each cell tried
// as a glyph in its two colours, then once more with the cursor bar taken off.
#include "tools/vorn/screen_cells.hpp"

#include <algorithm>
#include <cstring>

#include "library/console/drawing_text.hpp"

namespace Vorn::Screen_Cells {

namespace {

// Turns a framebuffer's pixels into characters by exact lookup of glyph patterns. Decode checks
// the sizes, copies each 8 x 16 cell into Cell_Pixels and hands it to Match, which settles the
// cell's two colours and lets As_Glyph build a bit pattern for Font::Character to search. A cell
// that fails is tried again with its two bottom rows inverted, which is also how the cursor is
// found. The search needs the font's table sorted by Pattern_Less, which Font::Parse sees to.
constexpr Pattern Blank{};
constexpr Colour Colour_Bits = 0xFFFFFF;
// The cursor bar: the cell's two bottom pixel rows, inverted.
constexpr int Cursor_First_Row = Cell_Height - 2;

using Cell_Pixels = std::array<std::array<Colour, Cell_Width>, Cell_Height>;

// Leaves the code out of the comparison on purpose: the stable sort then keeps equal patterns in
// code order, and a search can pass any code beside its pattern.
bool Pattern_Less(const std::pair<Pattern, std::uint8_t>& a,
                  const std::pair<Pattern, std::uint8_t>& b) {
    return a.first < b.first;
}

// The glyph in the cell when the given colour draws it and one other colour fills the rest.
std::optional<Cell> As_Glyph(const Cell_Pixels& pixels, const Font& font, Colour foreground,
                             Colour background) {
    Pattern pattern{};
    // Column 0 sets bit 0x80 and column 7 sets 0x01, the bit order of the font's rows. The shift
    // binds tighter than the or.
    for (int r = 0; r < Cell_Height; ++r)
        for (int c = 0; c < Cell_Width; ++c)
            if (pixels[r][c] == foreground)
                pattern[r] = static_cast<std::uint8_t>(pattern[r] | 0x80 >> c);
    const std::optional<std::uint8_t> character = font.Character(pattern);
    if (!character)
        return std::nullopt;
    return Cell{*character, true, foreground, background, 0};
}

// The cell as one glyph in at most two colours; the colour with fewer pixels is tried as the
// glyph's first, as glyphs cover less of their cell than their background does.
std::optional<Cell> Match(const Cell_Pixels& pixels, const Font& font) {
    const Colour first = pixels[0][0];
    std::optional<Colour> second;
    int first_count = 0;
    for (const auto& row : pixels)
        for (const Colour pixel : row) {
            if (pixel == first) {
                ++first_count;
                continue;
            }
            // A third colour ends the match early, since a glyph has only a foreground and a
            // background.
            if (second && pixel != *second)
                return std::nullopt;
            second = pixel;
        }
    // A cell of one colour reads as a space whatever that colour is, so a solid block is a space
    // too. Both colours are set to it, which means the foreground of a space says nothing about
    // the text colour.
    if (!second)
        return Cell{' ', true, first, first, 0};
    const int pixel_count = Cell_Width * Cell_Height;
    // The cell has 128 pixels, so a first colour with 64 or fewer is tried as the glyph's; at a
    // tie of 64 the top left pixel's colour goes first.
    const bool first_fewer = first_count * 2 <= pixel_count;
    const Colour fewer = first_fewer ? first : *second;
    const Colour more = first_fewer ? *second : first;
    if (std::optional<Cell> cell = As_Glyph(pixels, font, fewer, more))
        return cell;
    // Reached by glyphs that cover more than half of their cell, where the commoner colour is the
    // foreground.
    return As_Glyph(pixels, font, more, fewer);
}

// The sums cannot overflow, as 128 pixels of 255 make 32640. The divisions round down: a channel
// that averages 37.5 gives 37.
Colour Mean(const Cell_Pixels& pixels) {
    std::uint32_t red = 0, green = 0, blue = 0;
    for (const auto& row : pixels)
        for (const Colour pixel : row) {
            red += pixel >> 16 & 0xFF;
            green += pixel >> 8 & 0xFF;
            blue += pixel & 0xFF;
        }
    constexpr std::uint32_t n = Cell_Width * Cell_Height;
    return (red / n) << 16 | (green / n) << 8 | blue / n;
}

} // namespace

std::optional<Font> Font::Parse(std::span<const std::uint8_t> bytes, std::string& error) {
    if (bytes.size() != Font_Size) {
        error = "a font holds " + std::to_string(Font_Size) +
                " bytes (256 glyphs of 8 x 16), not " + std::to_string(bytes.size());
        return std::nullopt;
    }
    Font font;
    font.sorted_.reserve(Glyph_Count);
    for (std::size_t code = 0; code < Glyph_Count; ++code) {
        Pattern pattern{};
        std::memcpy(pattern.data(), bytes.data() + code * Cell_Height, Cell_Height);
        font.sorted_.emplace_back(pattern, static_cast<std::uint8_t>(code));
    }
    // Stable: of the codes that share a pattern, the lowest comes first.
    std::stable_sort(font.sorted_.begin(), font.sorted_.end(), Pattern_Less);
    return font;
}

std::optional<std::uint8_t> Font::Character(const Pattern& pattern) const {
    // Must come before the search: several codes may have blank glyphs, and the lowest of them,
    // perhaps 0, would be returned for an empty cell instead of a space.
    if (pattern == Blank)
        return std::uint8_t{' '};
    // Finds the first entry not less than the pattern, which is the lowest code among duplicates.
    // The 0 is only a filler that Pattern_Less ignores.
    const auto at = std::lower_bound(sorted_.begin(), sorted_.end(),
                                     std::pair<Pattern, std::uint8_t>{pattern, 0}, Pattern_Less);
    if (at == sorted_.end() || at->first != pattern)
        return std::nullopt;
    return at->second;
}

const Font& Console_Font() {
    // Built once, on the first call, and shared from then on. The result of Parse is dereferenced
    // without a check, so the 256 glyphs must add up to exactly Font_Size bytes.
    static const Font font = [] {
        std::vector<std::uint8_t> bytes;
        bytes.reserve(Font_Size);
        for (std::size_t code = 0; code < Glyph_Count; ++code) {
            const auto glyph = Drawing::Text::Glyph(static_cast<std::uint8_t>(code));
            bytes.insert(bytes.end(), glyph.begin(), glyph.end());
        }
        std::string error;
        return *Font::Parse(bytes, error);
    }();
    return font;
}

bool Text_Screen::Holds_Text() const {
    // Widened to 64 bits so that neither product overflows. One unknown cell in four still counts
    // as text (4 <= 4), and a screen without cells never does.
    const std::int64_t cells = std::int64_t{Columns} * Rows;
    return cells > 0 && std::int64_t{Unknown} * 4 <= cells;
}

std::optional<Text_Screen> Decode(const Framebuffer& framebuffer, const Font& font,
                                  std::string& error) {
    // The sizes are widened before any arithmetic: a width of 0x40000000 times 4 would wrap to 0
    // in 32 bits and let a pitch of 0 pass.
    const std::uint64_t width = framebuffer.Width, height = framebuffer.Height,
                        pitch = framebuffer.Pitch;
    if (width == 0 || height == 0) {
        error = "the framebuffer has no pixels";
        return std::nullopt;
    }
    if (pitch % 4 != 0 || pitch < width * 4) {
        error = "the framebuffer's pitch of " + std::to_string(pitch) +
                " bytes is not a row of whole pixels";
        return std::nullopt;
    }
    // The last row needs its pixels but no padding: 16 x 16 pixels at a pitch of 80 need 15 * 80 +
    // 64 = 1264 bytes. Every read below stays within this bound.
    const std::uint64_t needed = (height - 1) * pitch + width * 4;
    if (framebuffer.Bytes.size() < needed) {
        error = "the framebuffer holds " + std::to_string(framebuffer.Bytes.size()) +
                " bytes; its rows need " + std::to_string(needed);
        return std::nullopt;
    }
    Text_Screen screen;
    screen.Columns = static_cast<int>(width / Cell_Width);
    screen.Rows = static_cast<int>(height / Cell_Height);
    screen.Cells.reserve(static_cast<std::size_t>(screen.Columns) *
                         static_cast<std::size_t>(screen.Rows));
    const std::uint8_t* bytes = framebuffer.Bytes.data();
    Cell_Pixels pixels;
    for (int row = 0; row < screen.Rows; ++row)
        for (int column = 0; column < screen.Columns; ++column) {
            for (int r = 0; r < Cell_Height; ++r) {
                const std::uint8_t* line =
                    bytes + (static_cast<std::size_t>(row) * Cell_Height + r) * pitch +
                    static_cast<std::size_t>(column) * Cell_Width * 4;
                for (int c = 0; c < Cell_Width; ++c) {
                    std::uint32_t word;
                    // Copying avoids any need for the bytes to be aligned as words. The mask drops
                    // the ignored top byte, which would otherwise make equal colours compare as
                    // different.
                    std::memcpy(&word, line + c * 4, 4);
                    pixels[r][c] = word & Colour_Bits;
                }
            }
            std::optional<Cell> cell = Match(pixels, font);
            if (!cell) {
                // The bar is tried only after the plain match fails. Inverting with an exclusive
                // or is its own undoing, so the same loop takes the bar off here and puts it back
                // below.
                for (int r = Cursor_First_Row; r < Cell_Height; ++r)
                    for (Colour& pixel : pixels[r])
                        pixel ^= Colour_Bits;
                cell = Match(pixels, font);
                // The first cell in reading order that matches without its bar is the cursor;
                // later ones are still read as text but do not move it.
                if (cell && !screen.Cursor)
                    screen.Cursor = Position{column, row};
                // Puts the pixels back so that the average of an unknown cell is taken from what
                // the framebuffer shows. A cell matched without its bar keeps the bar off for its
                // average.
                if (!cell)
                    for (int r = Cursor_First_Row; r < Cell_Height; ++r)
                        for (Colour& pixel : pixels[r])
                            pixel ^= Colour_Bits;
            }
            if (!cell) {
                cell = Cell{' ', false, 0, 0, 0};
                ++screen.Unknown;
            }
            cell->Average = Mean(pixels);
            screen.Cells.push_back(*cell);
        }
    return screen;
}

} // namespace Vorn::Screen_Cells
