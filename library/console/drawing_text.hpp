// Text on a pixel canvas in a fixed raster of 8 x 16 pixel cells with a built-in 256-glyph
// font (Latin-1), and what a text console needs besides characters: scrolling a block of text
// rows and drawing the cursor bar.
#pragma once

#include <cstdint>
#include <span>

#include "library/console/drawing.hpp"

namespace Vorn::Drawing::Text {

inline constexpr int Cell_Width = 8;
inline constexpr int Cell_Height = 16;

// Text cells that fit the canvas, rounded down.
int Columns(const Canvas& canvas);
int Rows(const Canvas& canvas);

// The pixels of a block of text cells. Cell positions are naturals; one whose pixel
// coordinate does not fit an integer is a range error.
Rectangle Cell_Rectangle(int column, int row, int columns, int rows);

// One glyph into a text cell: Foreground where the glyph has a pixel, Background elsewhere.
void Draw_Character(const Canvas& canvas, int column, int row, std::uint8_t character,
                    Pixel foreground, Pixel background);

// Moves a block of text rows up by lines rows and fills the rows that come free. Lines must
// be positive and rows not negative (range error otherwise).
void Scroll_Text(const Canvas& canvas, int column, int row, int columns, int rows, int lines,
                 Pixel background);

// Inverts the cursor bar, the two bottom pixel rows of the cell; twice removes it.
void Draw_Cursor(const Canvas& canvas, int column, int row);

// The glyph of a character: 16 rows, top first, bit 7 the leftmost pixel.
std::span<const std::uint8_t, Cell_Height> Glyph(std::uint8_t character);

} // namespace Vorn::Drawing::Text
