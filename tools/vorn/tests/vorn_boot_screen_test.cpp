// The text screen drawn on a terminal: the escape text the painter makes, played on a small
// terminal model (cursor moves, clearing, colours, UTF-8), for the text buffer and for the text
// read back from a framebuffer Pelmar's screen drew; only changed rows drawn again; a terminal
// smaller than the screen; a framebuffer that holds no text.
#include "tools/vorn/vorn_boot_screen.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "library/console/drawing.hpp"
#include "programs/pelmar/pelmar_screen.hpp"
#include "programs/pelmar/tests/memory_surface.hpp"

namespace {

namespace Boot = Vorn::Vorn_Boot;
namespace Cells = Vorn::Screen_Cells;
namespace Screen = Vorn::Pelmar::Screen;
using Vorn::Pelmar::Testing::Memory_Surface;
using Vorn::Text_Console::Screen_Operation;

// A terminal: each cell's character (UTF-8) and SGR colours, the cursor and whether it shows.
class Terminal_Model {
  public:
    // Cells start as spaces in 39 on 49, the terminal's default colours. The painter's black is
    // 40, so a background of 49 tells the tests that a cell was never painted.
    Terminal_Model(int rows, int columns)
        : rows_(rows), columns_(columns),
          cells_(static_cast<std::size_t>(rows * columns), Cell{" ", 39, 49}) {}

    // One cell holds one character of one or more bytes, so text taken from Row is longer in bytes
    // than in columns when it is not all ASCII.
    struct Cell {
        std::string Character;
        int Foreground, Background;
    };

    // Plays the text; false (with what was not understood) for anything it does not know.
    bool Play(const std::string& text) {
        // The loop has no step of its own: the character branch moves i past the character and the
        // escape branch moves it past the sequence's last letter.
        for (std::size_t i = 0; i < text.size();) {
            if (text[i] != '\x1b') {
                std::size_t length = 1;
                const auto byte = static_cast<unsigned char>(text[i]);
                // The lead byte gives the length: 0xC3 starts the two bytes of an accented e, 0xEF
                // the three of the replacement character.
                if (byte >= 0xE0)
                    length = 3;
                else if (byte >= 0xC0)
                    length = 2;
                // Nothing wraps. After the last cell of a row column_ equals columns_, which is
                // accepted until another character comes. A newline would be stored like any
                // character, so the painter has to start its rows with cursor moves.
                if (row_ >= rows_ || column_ >= columns_) {
                    Unknown = "a character outside the terminal";
                    return false;
                }
                cells_[static_cast<std::size_t>(row_ * columns_ + column_)] = {
                    text.substr(i, length), foreground_, background_};
                ++column_;
                i += length;
                continue;
            }
            // The search starts after the escape and the bracket: in "\x1b[31;1H" it finds the H
            // and leaves "31;1" as the arguments. For an escape that ends the text, text[i + 1] is
            // the string's closing null, so it is reported as unknown.
            const std::size_t end = text.find_first_of("HJKmlh", i + 2);
            if (text[i + 1] != '[' || end == std::string::npos) {
                Unknown = text.substr(i);
                return false;
            }
            const std::string arguments = text.substr(i + 2, end - i - 2);
            const char command = text[end];
            i = end + 1;
            if (command == 'H') {
                const std::size_t semicolon = arguments.find(';');
                // The sequence counts rows and columns from 1 and the model from 0: "5;1" is row
                // 4, column 0.
                row_ = std::stoi(arguments.substr(0, semicolon)) - 1;
                column_ = std::stoi(arguments.substr(semicolon + 1)) - 1;
                ++Moves;
            } else if (command == 'J' && arguments == "2") {
                // Clearing fills with the colours in force, so the painter has to be back at the
                // defaults when it clears, or cells it never draws would not show 49. The cursor
                // stays where it is.
                cells_.assign(cells_.size(), Cell{" ", foreground_, background_});
                ++Clears;
            } else if (command == 'K' && arguments.empty()) {
                // Erases from the cursor's own cell to the end of the terminal's row, not of the
                // screen's, again in the colours in force.
                for (int column = column_; column < columns_; ++column)
                    cells_[static_cast<std::size_t>(row_ * columns_ + column)] = {" ", foreground_,
                                                                                  background_};
            } else if (command == 'm') {
                std::size_t at = 0;
                // The comparison includes the end so that empty arguments still go round once and
                // count as a reset. "0;97;40" goes round three times: reset, white foreground,
                // black background.
                while (at <= arguments.size()) {
                    const std::size_t next = std::min(arguments.find(';', at), arguments.size());
                    // The added zero turns an empty parameter into 0 and leaves other numbers as
                    // they are, since stoi reads decimal.
                    const int code = std::stoi("0" + arguments.substr(at, next - at));
                    if (code == 0) {
                        foreground_ = 39;
                        background_ = 49;
                    } else if ((code >= 30 && code <= 37) || (code >= 90 && code <= 97)) {
                        foreground_ = code;
                    } else {
                        background_ = code;
                    }
                    at = next + 1;
                }
            } else if (arguments == "?25") {
                Cursor_Shown = command == 'h';
            } else {
                Unknown = arguments + command;
                return false;
            }
        }
        return true;
    }

    std::string Row(int row) const {
        std::string text;
        for (int column = 0; column < columns_; ++column)
            text += At(column, row).Character;
        return text;
    }
    // There is no range check, so the caller keeps both inside the terminal. The column comes
    // first, as in Cells::Position, although the cells are stored row by row.
    const Cell& At(int column, int row) const {
        return cells_[static_cast<std::size_t>(row * columns_ + column)];
    }
    Cells::Position Cursor() const { return {column_, row_}; }

    bool Cursor_Shown = true;
    // Tests set this back to 0 before a second Paint to count that one alone. Clears is left
    // running, so its checks count all clears since the terminal was made.
    int Moves = 0;
    int Clears = 0;
    std::string Unknown;

  private:
    int rows_, columns_;
    std::vector<Cell> cells_;
    int row_ = 0, column_ = 0;
    int foreground_ = 39, background_ = 49;
};

// Pelmar's screen on a 20 x 4 cell surface and the terminal text read back from its pixels.
struct Pelmar_Screen {
    // Glyph cells are 8 x 16 pixels, so 160 x 64 pixels make 20 columns and 4 rows. Screen is
    // built on Surface, so Surface has to be declared before it.
    Memory_Surface Surface{160, 64};
    Screen::Surface_Screen Screen{Surface, nullptr};
    Pelmar_Screen() { Screen.Attach(8); }

    Boot::Terminal_Text Text() const {
        // The pixels are passed as bytes, 160 * 64 * 4 = 40960 of them, with 640 to a row.
        const Cells::Framebuffer framebuffer{
            {reinterpret_cast<const std::uint8_t*>(Surface.Pixels.data()), 160 * 64 * 4},
            160,
            64,
            160 * 4};
        std::string error;
        const auto screen = Cells::Decode(framebuffer, Cells::Console_Font(), error);
        // ASSERT_TRUE cannot be used in a function that returns a value, so a failed decode is
        // recorded here and an empty text returned.
        EXPECT_TRUE(screen) << error;
        return screen ? Boot::From_Framebuffer(*screen) : Boot::Terminal_Text{};
    }
};

TEST(Boot_Terminal_Screen, PelmarsTextOnTheTerminalInItsColoursWithTheCursor) {
    Pelmar_Screen pelmar;
    // 0xE9 is the accented e as a single byte; the terminal has to get it as the two UTF-8 bytes
    // C3 A9.
    pelmar.Screen.Put("caf\xE9 ok\n");
    // The checks below show what the flags do: the first gives bright white text (97), the second
    // swaps the colours (30 on 47).
    pelmar.Screen.Apply(Screen_Operation::Set_Attributes({true, false}));
    pelmar.Screen.Put("PASS");
    pelmar.Screen.Apply(Screen_Operation::Set_Attributes({false, true}));
    pelmar.Screen.Put("rev");
    pelmar.Screen.Apply(Screen_Operation::Set_Attributes({false, false}));
    pelmar.Screen.Put(" ");
    // One cell spoiled: it matches no glyph.
    for (std::uint32_t y = 0; y < 16; ++y)
        pelmar.Surface.Pixels[(32 + y) * 160 + 8 + y % 8] = 0xAAAAAA;

    Boot::Terminal_Painter painter;
    Terminal_Model terminal(30, 100);
    ASSERT_TRUE(terminal.Play(painter.Paint(pelmar.Text(), {30, 100}))) << terminal.Unknown;
    EXPECT_EQ(terminal.Clears, 1);
    // 21 bytes are the screen's 20 columns here, because the accented e takes two. On the next
    // row, all ASCII, they reach one column past the screen.
    EXPECT_EQ(terminal.Row(0).substr(0, 21), "caf\xC3\xA9 ok             ");
    EXPECT_EQ(terminal.Row(1).substr(0, 21), "PASSrev              ");
    // The spoiled pixels start at row 32, column 8, which is cell row 2, column 1. The cell comes
    // out as the replacement character, so seven bytes are a space, its three bytes and three
    // spaces.
    EXPECT_EQ(terminal.Row(2).substr(0, 7), " \xEF\xBF\xBD   ");
    // Light grey on black, white on black, black on light grey.
    EXPECT_EQ(terminal.At(0, 0).Foreground, 37);
    EXPECT_EQ(terminal.At(0, 0).Background, 40);
    EXPECT_EQ(terminal.At(0, 1).Foreground, 97);
    EXPECT_EQ(terminal.At(4, 1).Foreground, 30);
    EXPECT_EQ(terminal.At(4, 1).Background, 47);
    // The screen's columns only: the terminal's further columns stay as they were.
    EXPECT_EQ(terminal.At(20, 0).Background, 49);
    EXPECT_TRUE(terminal.Cursor_Shown);
    // "PASS", "rev" and the space are eight characters, so the cursor waits in column 8 of the
    // second row.
    EXPECT_EQ(terminal.Cursor(), (Cells::Position{8, 1}));

    EXPECT_EQ(painter.Paint(pelmar.Text(), {30, 100}), "") << "nothing changed";
    // Colours are reset, the cursor goes to terminal row 5, just below the four rows drawn, and is
    // shown, and the newline leaves a fresh line for what follows.
    EXPECT_EQ(painter.Finish(), "\x1b[0m\x1b[5;1H\x1b[?25h\n");
}

TEST(Boot_Terminal_Screen, OnlyTheRowsThatChangedAreDrawnAgain) {
    Pelmar_Screen pelmar;
    pelmar.Screen.Put("one\ntwo\nthree");
    Boot::Terminal_Painter painter;
    Terminal_Model terminal(30, 100);
    ASSERT_TRUE(terminal.Play(painter.Paint(pelmar.Text(), {30, 100})));
    EXPECT_EQ(terminal.Moves, 4 + 1); // four rows and the cursor

    pelmar.Screen.Put("\nfour");
    terminal.Moves = 0;
    ASSERT_TRUE(terminal.Play(painter.Paint(pelmar.Text(), {30, 100})));
    // One move for the new last row and one for the cursor. The cursor leaving the row of "three"
    // does not make that row count as changed.
    EXPECT_EQ(terminal.Moves, 1 + 1);
    EXPECT_EQ(terminal.Clears, 1);
    // The expected rows are packed in pieces of five characters: row 2 is taken from offset 10,
    // "three".
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ(terminal.Row(row).substr(0, 5),
                  std::string("one  two  threefour ").substr(row * 5, 5));
    EXPECT_EQ(terminal.Cursor(), (Cells::Position{4, 3}));

    // A line more scrolls the screen: every row changes.
    pelmar.Screen.Put("\nfive");
    terminal.Moves = 0;
    ASSERT_TRUE(terminal.Play(painter.Paint(pelmar.Text(), {30, 100})));
    EXPECT_EQ(terminal.Moves, 4 + 1);
    EXPECT_EQ(terminal.Row(0).substr(0, 5), "two  ");
    EXPECT_EQ(terminal.Row(3).substr(0, 5), "five ");

    // A terminal of another size is drawn afresh.
    ASSERT_TRUE(terminal.Play(painter.Paint(pelmar.Text(), {31, 100})));
    // The text is the same as before and the size differs by one row, so the size alone brings on
    // the second clear.
    EXPECT_EQ(terminal.Clears, 2);
}

TEST(Boot_Terminal_Screen, ATerminalSmallerThanTheScreenShowsTheRowsUpToTheCursor) {
    // The text buffer's 80 x 25 with a line on each row, the cursor on row 20.
    std::vector<std::uint16_t> words(80 * 25, 0x0720);
    // A word has its colours in the high byte and its character in the low one: 0x0720 is a space
    // in light grey on black.
    for (int row = 0; row < 25; ++row) {
        const std::string line = "line " + std::to_string(row);
        for (std::size_t i = 0; i < line.size(); ++i)
            words[static_cast<std::size_t>(row * 80) + i] =
                static_cast<std::uint16_t>(0x0700 | static_cast<unsigned char>(line[i]));
    }
    struct Case {
        int Cursor_Row;
        Boot::Terminal_Size Size;
        const char* First_Row;
        Cells::Position Cursor;
    };
    // One terminal row is kept free. With 11 rows 10 are shown, so a cursor on row 20 needs rows
    // 11 to 20 and lands on row 9, while a cursor on row 3 lets the view start at the top. 26 rows
    // hold all 25, and a size of 0 x 0 sets no limit.
    for (const Case& c : std::vector<Case>{{20, {11, 40}, "line 11", {3, 9}},
                                           {3, {11, 40}, "line 0", {3, 3}},
                                           {24, {26, 80}, "line 0", {3, 24}},
                                           {24, {0, 0}, "line 0", {3, 24}}}) {
        SCOPED_TRACE(c.First_Row);
        Boot::Terminal_Painter painter;
        Terminal_Model terminal(30, 100);
        // The text buffer's cursor is one running cell number: row 20, column 3 is 20 * 80 + 3 =
        // 1603.
        const std::string out = painter.Paint(
            Boot::From_Text_Buffer(words, static_cast<std::uint16_t>(c.Cursor_Row * 80 + 3)),
            c.Size);
        ASSERT_TRUE(terminal.Play(out)) << terminal.Unknown;
        EXPECT_EQ(terminal.Row(0).substr(0, 8),
                  std::string(c.First_Row) + std::string(8 - std::string(c.First_Row).size(), ' '));
        EXPECT_EQ(terminal.Cursor(), c.Cursor);
        // The size {11, 40} gives 10 rows and 40 columns; {0, 0} gives the full 25 and 80.
        const int shown_rows = c.Size.Rows > 1 ? std::min(25, c.Size.Rows - 1) : 25;
        const int shown_columns = c.Size.Columns > 0 ? std::min(80, c.Size.Columns) : 80;
        // Nothing below the rows shown, nothing right of the columns shown.
        EXPECT_EQ(terminal.At(0, shown_rows).Background, 49);
        // The last shown column is painted black and the next one is untouched, which fixes the
        // edge from both sides.
        EXPECT_EQ(terminal.At(shown_columns - 1, 0).Background, 40);
        EXPECT_EQ(terminal.At(shown_columns, 0).Background, 49);
    }
}

TEST(Boot_Terminal_Screen, AScreenOfAnotherShapeClearsWhatItNoLongerCovers) {
    // The framebuffer's 80 x 30 cells full of text, then the text buffer's 80 x 25, then a text
    // of 40 columns; a line of someone else's below the screen stays.
    Boot::Terminal_Text wide{80, 30, std::vector<Boot::Terminal_Cell>(80 * 30, {'x', 7, 0}), {}};
    // 0x0761 is an 'a' in light grey on black.
    const std::vector<std::uint16_t> words(80 * 25, 0x0761);
    Boot::Terminal_Text narrow{40, 2, std::vector<Boot::Terminal_Cell>(40 * 2, {'n', 7, 0}), {}};
    Boot::Terminal_Painter painter;
    Terminal_Model terminal(40, 100);
    ASSERT_TRUE(terminal.Play(painter.Paint(wide, {40, 100})));
    // Row 31 of the terminal is the first below the 30 rows just drawn. The text goes to the
    // terminal without the painter, which therefore knows nothing of it.
    ASSERT_TRUE(terminal.Play("\x1b[31;1Hstatus"));
    // Cursor cell 0xFFFF lies beyond the buffer's 80 * 25 = 2000 cells, so there is no cursor to
    // show.
    ASSERT_TRUE(terminal.Play(painter.Paint(Boot::From_Text_Buffer(words, 0xFFFF), {40, 100})))
        << terminal.Unknown;
    EXPECT_EQ(terminal.Row(24).substr(0, 81), std::string(80, 'a') + " ");
    // The 30-row text covered rows 25 to 29 and the 25-row one does not, so the old x's there have
    // to be blanked.
    for (int row = 25; row < 30; ++row)
        EXPECT_EQ(terminal.Row(row).substr(0, 81), std::string(81, ' ')) << row;
    EXPECT_EQ(terminal.Row(30).substr(0, 6), "status");
    ASSERT_TRUE(terminal.Play(painter.Paint(narrow, {40, 100}))) << terminal.Unknown;
    // Columns 40 to 79 held a's from the wider text and have to be blank now.
    EXPECT_EQ(terminal.Row(1).substr(0, 81), std::string(40, 'n') + std::string(41, ' '));
    EXPECT_EQ(terminal.Row(2).substr(0, 81), std::string(81, ' '));
    EXPECT_EQ(terminal.Row(30).substr(0, 6), "status");
    // The one clear is the first Paint's. Another on a change of shape would have wiped the status
    // line.
    EXPECT_EQ(terminal.Clears, 1);
}

TEST(Boot_Terminal_Screen, TheTextBuffersCodesAndColours) {
    std::vector<std::uint16_t> words(80 * 25, 0x0720);
    words[0] = 0x1F41; // white A on blue
    words[1] = 0x4E00; // yellow on red, code 0: a space
    words[4] = 0x4E21; // yellow on red
    words[2] = 0x07B3; // code 179: no ASCII
    words[3] = 0xF07E; // the blink bit: the background stays 7
    Boot::Terminal_Painter painter;
    Terminal_Model terminal(30, 100);
    ASSERT_TRUE(terminal.Play(painter.Paint(Boot::From_Text_Buffer(words, 0xFFFF), {})));
    // By cell: the A, code 0 as a space, code 179 as '?', the '~', the '!', then an untouched
    // blank.
    EXPECT_EQ(terminal.Row(0).substr(0, 6), "A ?~! ");
    EXPECT_EQ(terminal.At(0, 0).Foreground, 97);
    // The text buffer numbers blue 1 and red 4, while SGR has red as 1 and blue as 4. Background 1
    // therefore has to become 44 here, and the 4 of the next cell 41.
    EXPECT_EQ(terminal.At(0, 0).Background, 44);
    EXPECT_EQ(terminal.At(1, 0).Background, 41);
    // Foreground 0xE is bright yellow; colours from 8 up use the SGR codes from 90.
    EXPECT_EQ(terminal.At(4, 0).Foreground, 93);
    EXPECT_EQ(terminal.At(4, 0).Background, 41);
    // In 0xF0 the foreground is 0, giving 30. The background's upper bit is blink, so 0xF leaves 7
    // and gives 47.
    EXPECT_EQ(terminal.At(3, 0).Foreground, 30);
    EXPECT_EQ(terminal.At(3, 0).Background, 47);
    EXPECT_FALSE(terminal.Cursor_Shown);
}

TEST(Boot_Terminal_Screen, AFramebufferThatHoldsNoTextIsACoarsePicture) {
    // Left half a gradient of reds, right half blue noise: no glyphs anywhere.
    std::vector<Vorn::Drawing::Pixel> pixels(64 * 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x)
            pixels[static_cast<std::size_t>(y * 64 + x)] =
                x < 32 ? static_cast<std::uint32_t>(0xA00000 + (x + y) * 0x010000)
                       : static_cast<std::uint32_t>(0x0000E0 + (x * 7 + y * 13) % 31);
    std::string error;
    // 64 x 32 pixels are 8 x 2 cells, and 256 is the length of a pixel row in bytes, 64 * 4.
    const auto screen = Cells::Decode(
        {{reinterpret_cast<const std::uint8_t*>(pixels.data()), pixels.size() * 4}, 64, 32, 256},
        Cells::Console_Font(), error);
    ASSERT_TRUE(screen) << error;
    // Must hold for the checks below to mean anything, since they expect the picture and not
    // decoded text.
    ASSERT_FALSE(screen->Holds_Text());
    Boot::Terminal_Painter painter;
    Terminal_Model terminal(30, 100);
    ASSERT_TRUE(terminal.Play(painter.Paint(Boot::From_Framebuffer(*screen), {})));
    // A picture cell is a space with a background colour. The red half is 32 pixels wide, so
    // columns 0 to 3 are red (41) and 4 to 7 blue (44).
    for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(terminal.Row(row).substr(0, 8), "        ");
        for (int column = 0; column < 8; ++column)
            EXPECT_EQ(terminal.At(column, row).Background, column < 4 ? 41 : 44)
                << column << ", " << row;
    }
    EXPECT_FALSE(terminal.Cursor_Shown);
}

} // namespace
