// Pictures of screens as PNG files, written and read through libpng: a text console grid drawn
// with the console font, a drawing canvas, and the machine's screen (its VGA text buffer or its
// framebuffer). Tests write one when they fail, so that people look at the screen they got
// instead of reading a dump of cells.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "library/console/drawing.hpp"
#include "library/console/text_console.hpp"

namespace Vorn::Pictures {

using Drawing::Pixel;

// Pixels row after row, each 16#00RRGGBB#.
struct Image {
    int Width = 0;
    int Height = 0;
    std::vector<Pixel> Pixels{};

    // A canvas over the pixels, for the drawing operations.
    Drawing::Canvas Canvas() { return Drawing::To_Canvas(Pixels.data(), Width, Height); }
    Pixel At(int x, int y) const {
        return Pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(Width) +
                      static_cast<std::size_t>(x)];
    }
    friend bool operator==(const Image&, const Image&) = default;
};

// An image of one colour; a negative size is taken as 0.
Image Blank(int width, int height, Pixel pixel = 0);

// A copy of the canvas's pixels (its stride dropped).
Image From_Canvas(const Drawing::Canvas& canvas);

// The sixteen colours of the VGA text palette, 0 to 15.
Pixel Vga_Colour(int index);

// A text cell's place, for the cursor bar.
struct Cursor {
    int Column = 0;
    int Row = 0;
};

// A text screen of columns x rows VGA words (attribute * 256 + character) drawn in the console
// font, 8 x 16 pixels a cell, foreground in the attribute's low four bits and background in bits
// 4 to 6 (bit 7, blink, is not drawn). Words beyond the span are blank; a cursor inside the
// screen is drawn as the console draws it, an inverted bar in the cell's two bottom rows.
Image Text_Screen(std::span<const std::uint16_t> words, int columns, int rows,
                  std::optional<Cursor> cursor = std::nullopt);

// The VGA attribute a console gives a cell: 16#07#, bold 16#0F#, reverse 16#70#, both 16#7F#.
std::uint8_t Cell_Attribute(const Text_Console::Cell& cell);

// A text console grid (Text_Console::Cells, or anything with Columns, Rows and At) in the
// colours the VGA console shows it with.
template <typename Grid>
Image Console_Grid(const Grid& grid, std::optional<Cursor> cursor = std::nullopt) {
    std::vector<std::uint16_t> words;
    words.reserve(static_cast<std::size_t>(grid.Columns()) * static_cast<std::size_t>(grid.Rows()));
    for (int row = 0; row < grid.Rows(); ++row) {
        for (int column = 0; column < grid.Columns(); ++column) {
            const Text_Console::Cell& cell = grid.At(column, row);
            words.push_back(static_cast<std::uint16_t>(Cell_Attribute(cell) << 8 | cell.Character));
        }
    }
    return Text_Screen(words, grid.Columns(), grid.Rows(), cursor);
}

// Lines of text, light grey on black, in a grid of columns x rows; what does not fit is cut.
Image Text_Lines(std::span<const std::string> lines, int columns, int rows);

// Writes the image as an 8-bit RGB PNG; false with the reason in error when it cannot.
bool Write_Png(const std::string& path, const Image& image, std::string& error);
// Reads a PNG in any of its formats into pixels; nothing, with the reason, when it cannot.
std::optional<Image> Read_Png(const std::string& path, std::string& error);

// What differs between two images, in a sentence ("the same" when nothing does): their sizes,
// or how many pixels differ and the first that does.
std::string Difference(const Image& got, const Image& expected);

// For a test's failure output: writes the image as NAME.png in the pictures folder of the build
// (VORN_BUILD/pictures, or ./pictures without VORN_BUILD) and says where, or why it could not.
std::string Save_For_Test(std::string_view name, const Image& image);

} // namespace Vorn::Pictures
