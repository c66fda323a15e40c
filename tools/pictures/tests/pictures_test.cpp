// Pictures: screens drawn in the console font, and PNG files written and read back.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "library/console/drawing_text.hpp"
#include "library/console/text_console_cells.hpp"
#include "tools/pictures/pictures.hpp"

namespace {

using namespace Vorn;
using Pictures::Image;
using Pictures::Pixel;

// The process id in the name keeps two runs of the tests at once from writing over each other's
// files. Nothing here creates or deletes the file; each test removes what it wrote.
std::string Scratch(const std::string& name) {
    return testing::TempDir() + "pictures_" + std::to_string(getpid()) + "_" + name;
}

// Whether the cell at (column, row) of the image shows the character's glyph in those colours.
::testing::AssertionResult Shows(const Image& image, int column, int row, std::uint8_t character,
                                 Pixel foreground, Pixel background) {
    const auto glyph = Drawing::Text::Glyph(character);
    for (int y = 0; y < Drawing::Text::Cell_Height; ++y) {
        for (int x = 0; x < Drawing::Text::Cell_Width; ++x) {
            // A glyph is one byte a row with the leftmost pixel in the top bit: x = 0 tests
            // 16#80#, x = 7 tests 16#01#.
            const bool set = (glyph[static_cast<std::size_t>(y)] & (0x80 >> x)) != 0;
            const Pixel got = image.At(column * 8 + x, row * 16 + y);
            // The first wrong pixel ends the comparison, and the whole image is saved then, so the
            // message leads to a picture and not just one coordinate.
            if (got != (set ? foreground : background))
                return ::testing::AssertionFailure()
                       << "cell (" << column << ", " << row << ") pixel (" << x << ", " << y
                       << ") is " << std::hex << got << "; "
                       << Pictures::Save_For_Test("shows", image);
        }
    }
    return ::testing::AssertionSuccess();
}

TEST(Pictures, PngWrittenAndReadBackKeepsEveryPixel) {
    // The sides are unequal and the width is no multiple of 4 or 8, so swapped sides or a wrongly
    // padded row would show up as different pixels.
    Image image = Pictures::Blank(37, 11);
    // The multiplier spreads neighbouring indices over all three channels: pixel 0 is 0 and pixel
    // 1 is 16#3779B1#. The mask clears the top byte, which an RGB file has no place for and which
    // would otherwise come back different.
    for (std::size_t i = 0; i < image.Pixels.size(); ++i)
        image.Pixels[i] = static_cast<Pixel>(i * 2654435761u) & 0xFFFFFF;
    const std::string path = Scratch("round.png");
    std::string error;
    ASSERT_TRUE(Pictures::Write_Png(path, image, error)) << error;
    const auto back = Pictures::Read_Png(path, error);
    // This must be an ASSERT, because the next check dereferences the result.
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(Pictures::Difference(*back, image), "the same");
    std::remove(path.c_str());
}

TEST(Pictures, WhatCannotBeWrittenOrReadIsSaidWithThePath) {
    std::string error;
    // An image without pixels is refused even though its path could be written, so the message is
    // checked for the size and not for the path.
    EXPECT_FALSE(Pictures::Write_Png(Scratch("empty.png"), Pictures::Blank(0, 5), error));
    EXPECT_NE(error.find("0 x 5"), std::string::npos) << error;
    EXPECT_FALSE(Pictures::Write_Png("/nonexistent/folder/x.png", Pictures::Blank(2, 2), error));
    EXPECT_NE(error.find("/nonexistent/folder/x.png"), std::string::npos) << error;
    const std::string text = Scratch("not.png");
    // The unnamed stream closes at the end of this statement, so the text is on disk before
    // Read_Png opens the file.
    std::ofstream(text) << "not a picture";
    EXPECT_FALSE(Pictures::Read_Png(text, error));
    EXPECT_NE(error.find(text), std::string::npos) << error;
    std::remove(text.c_str());
}

TEST(Pictures, DifferenceNamesTheSizeOrTheFirstPixel) {
    const Image a = Pictures::Blank(4, 3, 0x112233);
    Image b = a;
    EXPECT_EQ(Pictures::Difference(a, b), "the same");
    // Index 6 in rows of 4 is column 2 of row 1 (6 = 1 * 4 + 2). Index 7 is its right neighbour,
    // so the count is 2 while only the earlier place is named.
    b.Pixels[6] = 0xFFFFFF;
    b.Pixels[7] = 0xFFFFFF;
    // The picture got comes first and the expected one second; swapping them would swap the two
    // colours in the sentence.
    EXPECT_EQ(Pictures::Difference(b, a),
              "2 pixels differ, the first at (2, 1): 16#FFFFFF# where 16#112233# was expected");
    // Both images hold 12 pixels, so comparing only the number of pixels would miss this
    // difference.
    EXPECT_EQ(Pictures::Difference(a, Pictures::Blank(3, 4)),
              "the picture is 4 x 3 pixels, not 3 x 4");
}

TEST(Pictures, TextScreenDrawsEachWordInItsAttributesColours) {
    // 'A' white on blue, 'z' light grey on black with the blink bit (not drawn), then a cell
    // the words do not reach, which is blank.
    const std::vector<std::uint16_t> words{0x1F41, 0x877A};
    // Word 16#1F41# is character 16#41# with foreground 15 and background 1. In 16#877A# the
    // attribute 16#87# gives foreground 7 and, with bit 7 left out, background 0.
    const Image image = Pictures::Text_Screen(words, 3, 1);
    ASSERT_EQ(image.Width, 24);
    ASSERT_EQ(image.Height, 16);
    EXPECT_TRUE(Shows(image, 0, 0, 'A', 0xFFFFFF, 0x0000AA));
    EXPECT_TRUE(Shows(image, 1, 0, 'z', 0xAAAAAA, 0x000000));
    EXPECT_TRUE(Shows(image, 2, 0, ' ', 0xAAAAAA, 0x000000));
}

TEST(Pictures, CursorIsTheInvertedBottomBarOfItsCell) {
    // Spaces on black make each cell plain black, so the cursor bar is the only thing that can
    // light a pixel.
    const std::vector<std::uint16_t> words(4, 0x0720);
    const Image plain = Pictures::Text_Screen(words, 2, 2);
    const Image shown = Pictures::Text_Screen(words, 2, 2, Pictures::Cursor{1, 1});
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 16; ++x) {
            // Cell (1, 1) covers x 8 to 15 and y 16 to 31, so its two bottom rows are 30 and 31.
            const bool bar = x >= 8 && y >= 30;
            EXPECT_EQ(shown.At(x, y), bar ? plain.At(x, y) ^ 0xFFFFFF : plain.At(x, y))
                << x << ", " << y;
        }
    }
    // A cursor outside the screen draws nothing.
    EXPECT_EQ(Pictures::Text_Screen(words, 2, 2, Pictures::Cursor{2, 0}), plain);
}

// The grid passes its drawing on to a display type; these empty operations let the test fill a
// grid with nothing to draw on.
struct No_Display {
    void Draw_Cell(int, int, std::uint8_t, Text_Console::Attributes) {}
    void Clear_Display() {}
    void Scroll_Display(int) {}
    void Show_Cursor(int, int) {}
    void Flush() {}
};

TEST(Pictures, ConsoleGridShowsBoldAndReverseAsTheVgaConsoleDoes) {
    auto grid = std::make_unique<Text_Console::Cells<4, 2, No_Display>>();
    grid->Initialize(4, 2);
    // Each letter lands in the next column with the attributes set just before it, so the order of
    // these calls decides which cell is bold or reversed.
    grid->Put("a");
    grid->Apply(Text_Console::Screen_Operation::Set_Attributes({true, false}));
    grid->Put("b");
    grid->Apply(Text_Console::Screen_Operation::Set_Attributes({false, true}));
    grid->Put("c");
    grid->Apply(Text_Console::Screen_Operation::Set_Attributes({true, true}));
    grid->Put("d");
    const Image image = Pictures::Console_Grid(*grid);
    ASSERT_EQ(image.Width, 32);
    // The four attributes are 16#07#, 16#0F#, 16#70# and 16#7F# from left to right; bold changes
    // only the foreground, even in the reversed cell.
    EXPECT_TRUE(Shows(image, 0, 0, 'a', 0xAAAAAA, 0x000000));
    EXPECT_TRUE(Shows(image, 1, 0, 'b', 0xFFFFFF, 0x000000));
    EXPECT_TRUE(Shows(image, 2, 0, 'c', 0x000000, 0xAAAAAA));
    EXPECT_TRUE(Shows(image, 3, 0, 'd', 0xFFFFFF, 0xAAAAAA));
}

// The tool draws what the unit draws: text lines, VGA words with a cursor, and raw pixels.
TEST(Pictures, ToolWritesTheSamePicturesAsTheUnit) {
    struct Case {
        std::string mode;
        std::string content;
        std::vector<std::string> arguments;
        Image expected;
    };
    // The file's final newline gives the tool a fourth, empty line. The grid has four rows, so
    // these three lines still draw the same picture.
    const std::vector<std::string> lines{"hello", "", "  world"};
    // In the file each word is its character byte, then its attribute: 48 07 is 16#0748#. Cursor
    // position 3 in rows of 2 is column 1 of row 1.
    const std::vector<std::uint16_t> words{0x0748, 0x4F69, 0x0720, 0x0720};
    Image pixels = Pictures::Blank(2, 1);
    // Little-endian bytes 56 34 12 00 make 16#123456#. The contents hold zero bytes, so that
    // string is built with an explicit length; without it, it would end at the first zero.
    pixels.Pixels = {0x123456, 0xABCDEF};
    const std::vector<Case> cases{
        {"text", "hello\n\n  world\n", {"10x4"}, Pictures::Text_Lines(lines, 10, 4)},
        {"vga",
         std::string("H\x07i\x4F \x07 \x07", 8),
         {"2x2", "--cursor", "3"},
         Pictures::Text_Screen(words, 2, 2, Pictures::Cursor{1, 1})},
        {"canvas", std::string("\x56\x34\x12\x00\xEF\xCD\xAB\x00", 8), {}, pixels},
    };
    for (const Case& c : cases) {
        const std::string in = Scratch(c.mode + ".in");
        const std::string out = Scratch(c.mode + ".png");
        std::ofstream(in, std::ios::binary) << c.content;
        std::string command = std::string(VORN_PICTURE) + " " + c.mode + " " + in;
        // Canvas takes its size before the output path, while the other modes take the output path
        // first and their options after it.
        if (c.mode == "canvas")
            command += " 2x1 " + out;
        else
            command += " " + out;
        for (const std::string& a : c.arguments)
            command += " " + a;
        // The tool exits with 1 when a file fails and 2 on wrong usage, so both stop the test here
        // before an output file is looked for.
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        std::string error;
        const auto got = Pictures::Read_Png(out, error);
        ASSERT_TRUE(got) << error;
        EXPECT_EQ(Pictures::Difference(*got, c.expected), "the same") << c.mode;
        std::remove(in.c_str());
        std::remove(out.c_str());
    }
}

} // namespace
