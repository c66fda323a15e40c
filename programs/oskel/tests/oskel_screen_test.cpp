// Oskel's screen against a text buffer in memory: the take-over of the boot's text and cursor,
// the words written for cells and attributes, scrolling that never touches row 0, the cursor
// registers' positions, the lock grid and the redraw after a restart.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "programs/oskel/oskel_screen.hpp"

namespace {

namespace Screen = Vorn::Oskel::Screen;
using Screen::Grid;
using Vorn::Text_Console::Screen_Operation;

// The screen under test writes into this fake, which keeps the words, the cursor register, each
// position placed and the number of maps, so a test can compare what reached the hardware without
// any real text buffer.
class Memory_Hardware final : public Screen::Text_Hardware {
  public:
    void Map() override { ++Maps; }
    std::span<std::uint16_t, Screen::Buffer_Words> Words() override { return Buffer; }
    std::uint16_t Read_Cursor() override { return Cursor_Register; }
    // Only calls from the screen pass through here. A test sets the boot's cursor by assigning
    // Cursor_Register directly, which leaves Placed empty, so an empty Placed shows that the
    // screen has not moved the cursor.
    void Place_Cursor(std::uint16_t position) override {
        Cursor_Register = position;
        Placed.push_back(position);
    }

    // Row r of the buffer as text (the characters only).
    std::string Row(int r) const {
        std::string text;
        for (int c = 0; c < Screen::Columns; ++c)
            text += static_cast<char>(Buffer[static_cast<std::size_t>(r * Screen::Columns + c)]);
        return text;
    }
    // The row counts from the top of the buffer, which is one more than the console's own row:
    // console row 10 is buffer_row 11.
    std::uint16_t Word_At(int column, int buffer_row) const {
        return Buffer[static_cast<std::size_t>(buffer_row * Screen::Columns + column)];
    }
    // The boot's screen: each line on a row from row 0, light grey, the rest blank.
    void Show(const std::vector<std::string>& lines) {
        Buffer.fill(Screen::Blank_Word);
        for (std::size_t r = 0; r < lines.size(); ++r)
            for (std::size_t c = 0; c < lines[r].size(); ++c)
                Buffer[r * Screen::Columns + c] =
                    static_cast<std::uint16_t>(0x0700 | static_cast<std::uint8_t>(lines[r][c]));
    }

    std::array<std::uint16_t, Screen::Buffer_Words> Buffer{};
    std::uint16_t Cursor_Register = 0;
    std::vector<std::uint16_t> Placed;
    int Maps = 0;
};

// The mirror is handed over as a plain function with no object behind it, so its text collects in
// this shared string. The fixture clears it before each test, otherwise one test's output would
// show up in the next one's comparison.
std::string Mirrored;
void Mirror(std::string_view text) {
    Mirrored += text;
}

// The resize fills a short text with blanks up to the 80 columns that Row returns; a longer text
// would be cut to that width without a sign.
std::string Padded(std::string text) {
    text.resize(Screen::Columns, ' ');
    return text;
}

class Oskel_Screen : public ::testing::Test {
  protected:
    // This body runs after both members are built, so the boot text appears only once the screen
    // already exists. The tests therefore depend on the screen reading the buffer and cursor at
    // its first use or at Initialize, not in its constructor.
    Oskel_Screen() {
        Mirrored.clear();
        hardware.Show({"boot loader: a boot set of 3 modules", "starting module 1", "init: hello"});
        hardware.Cursor_Register = 3 * Screen::Columns; // the start of row 3
    }

    Memory_Hardware hardware;
    // Members are built in the order they are declared, so hardware has to stay above screen,
    // which is given it.
    Screen::Vga_Screen screen{hardware, &Mirror};
};

TEST_F(Oskel_Screen, TakesOverTheBootTextAndGoesOnAtTheBootCursor) {
    screen.Put("oskel: ready\n");
    EXPECT_EQ(hardware.Row(0), Padded("boot loader: a boot set of 3 modules"));
    EXPECT_EQ(hardware.Row(1), Padded("starting module 1"));
    EXPECT_EQ(hardware.Row(2), Padded("init: hello"));
    EXPECT_EQ(hardware.Row(3), Padded("oskel: ready"));
    // The text ends on row 3 and the newline moves to the start of row 4, so the register holds 4
    // * 80 = 320.
    EXPECT_EQ(hardware.Cursor_Register, 4 * Screen::Columns);
    // The grid took the characters of rows 1 to 24, without their colours.
    EXPECT_EQ(screen.Screens().Session().At(0, 0).Character, 's');
    // At takes the column first, then the console row. Console row 0 is buffer row 1, hence the
    // 's' of "starting" there and the 'i' of "init" one row below.
    EXPECT_EQ(screen.Screens().Session().At(0, 1).Character, 'i');
    EXPECT_EQ(Mirrored, "oskel: ready\n");
}

TEST_F(Oskel_Screen, ACursorOutsideTheConsoleRowsStartsOnTheBottomLeftCell) {
    struct Case {
        std::uint16_t Register;
        int Column;
        int Row;
    };
    // Positions 80 to 1999 belong to the console. 85 is 80 + 5, so column 5 of console row 0, and
    // 1999 is 24 * 80 + 79, the last cell. Row 0's positions (0, 40, 79) and those from 2000 up
    // all fall back to column 0 of row 23.
    const std::vector<Case> cases{
        {85, 5, 0},  {80, 0, 0},    {1999, 79, 23},  {40, 0, 23},
        {79, 0, 23}, {2000, 0, 23}, {0xFFFF, 0, 23}, {0, 0, 23},
    };
    for (const Case& c : cases) {
        Memory_Hardware boot;
        boot.Buffer.fill(Screen::Blank_Word);
        boot.Cursor_Register = c.Register;
        Screen::Vga_Screen taken(boot, nullptr);
        taken.Initialize();
        EXPECT_EQ(taken.Screens().Session().Cursor_Column(), c.Column) << c.Register;
        EXPECT_EQ(taken.Screens().Session().Cursor_Row(), c.Row) << c.Register;
        EXPECT_TRUE(boot.Placed.empty()) << "the take-over writes nothing";
        taken.Put("x");
        // The high byte 07 is the light grey attribute and 78 is 'x'; the + 1 turns the console
        // row into a buffer row.
        EXPECT_EQ(boot.Word_At(c.Column, c.Row + 1), 0x0778) << c.Register;
    }
}

TEST_F(Oskel_Screen, CellsAreWordsOfCharacterAndAttribute) {
    // The letter stays 'A' (41) while the attribute byte changes: the first flag turns the
    // foreground 7 into F, the second exchanges foreground and background to give 70, and both
    // together give 7F.
    const std::vector<std::pair<Vorn::Text_Console::Attributes, std::uint16_t>> cases{
        {{false, false}, 0x0741},
        {{true, false}, 0x0F41},
        {{false, true}, 0x7041},
        {{true, true}, 0x7F41}};
    // Console row 10 is buffer row 11. Each Put moves on one column, so case i lands in column i.
    screen.Apply(Grid::Session, Screen_Operation::Move_Cursor(0, 10));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        screen.Apply(Grid::Session, Screen_Operation::Set_Attributes(cases[i].first));
        screen.Put("A");
        EXPECT_EQ(hardware.Word_At(static_cast<int>(i), 11), cases[i].second) << i;
    }
    // Bytes above 127 are stored as written.
    screen.Put("\xB1");
    // The attributes of the last case are still set, hence 7F. The byte must be widened without
    // its sign: B1 extended as a negative char would spill ones into the attribute half.
    EXPECT_EQ(hardware.Word_At(4, 11), 0x7FB1);
}

TEST_F(Oskel_Screen, TheCursorRegistersCountWordsFromTheBufferStart) {
    screen.Apply(Grid::Session, Screen_Operation::Move_Cursor(79, 23));
    EXPECT_EQ(hardware.Cursor_Register, 1999); // 16#07CF#: register 14 gets 7, 15 gets 16#CF#
    // Coordinates beyond the grid are held to its last column and row, so this gives the same
    // position as (79, 23).
    screen.Apply(Grid::Session, Screen_Operation::Move_Cursor(1000, 1000));
    EXPECT_EQ(hardware.Cursor_Register, 1999);
    screen.Apply(Grid::Session, Screen_Operation::Move_Cursor(0, 0));
    EXPECT_EQ(hardware.Cursor_Register, 80);
}

TEST_F(Oskel_Screen, ScrollingMovesRowsOneToTwentyFourAndNeverRowZero) {
    screen.Apply(Grid::Session, Screen_Operation::Move_Cursor(0, 23));
    screen.Put("last row");
    // A newline on the bottom row scrolls by one: "starting module 1" leaves buffer row 1, "init:
    // hello" takes its place, and "new" is written on the emptied row 24.
    screen.Put("\nnew");
    EXPECT_EQ(hardware.Row(0), Padded("boot loader: a boot set of 3 modules"));
    EXPECT_EQ(hardware.Row(1), Padded("init: hello")); // console row 1 moved up
    EXPECT_EQ(hardware.Row(23), Padded("last row"));
    EXPECT_EQ(hardware.Row(24), Padded("new"));
    EXPECT_EQ(hardware.Cursor_Register, 24 * Screen::Columns + 3);

    // A count far above the 24 console rows must simply blank them all, without reaching past the
    // buffer.
    screen.Apply(Grid::Session, Screen_Operation::Scroll(100000));
    for (int r = 1; r < Screen::Buffer_Rows; ++r)
        EXPECT_EQ(hardware.Row(r), Padded("")) << r;
    EXPECT_EQ(hardware.Row(0), Padded("boot loader: a boot set of 3 modules"));
}

TEST_F(Oskel_Screen, ScrollingDownRedrawsWithBlankRowsAtTheTop) {
    // A negative count moves the text down: what stood on buffer row 1 goes to row 3, and two
    // blank rows open above it.
    screen.Apply(Grid::Session, Screen_Operation::Scroll(-2));
    EXPECT_EQ(hardware.Row(1), Padded(""));
    EXPECT_EQ(hardware.Row(2), Padded(""));
    EXPECT_EQ(hardware.Row(3), Padded("starting module 1"));
    EXPECT_EQ(hardware.Row(4), Padded("init: hello"));
}

TEST_F(Oskel_Screen, LongLinesWrapAndControlBytesNeverWriteOutsideTheConsoleRows) {
    // The first 80 letters fill row 3 and the 81st goes to column 0 of row 4, so the newline in
    // the next Put leads to row 5.
    screen.Put(std::string(81, 'w'));
    EXPECT_EQ(hardware.Row(3), std::string(80, 'w'));
    EXPECT_EQ(hardware.Row(4), Padded("w"));
    // An escape sequence is not interpreted: the escape byte is dropped, the rest is printed.
    screen.Put("\n\x1b[31mred\x07\x0c");
    EXPECT_EQ(hardware.Row(5), Padded("[31mred"));
    // Thousands of lines and tabs later, row 0 is still the boot's.
    for (int i = 0; i < 1000; ++i)
        screen.Put("\t\t\t\t\t\t\t\t\t\t\b\r\n");
    EXPECT_EQ(hardware.Row(0), Padded("boot loader: a boot set of 3 modules"));
    EXPECT_EQ(Mirrored.substr(0, 81), std::string(81, 'w'));
}

TEST_F(Oskel_Screen, TheLockGridCoversTheSessionUntilItIsShownAgain) {
    screen.Show_Lock(true);
    for (int r = 1; r < Screen::Buffer_Rows; ++r)
        EXPECT_EQ(hardware.Row(r), Padded("")) << r;
    EXPECT_EQ(hardware.Cursor_Register, 80);
    screen.Put_To(Grid::Lock, "Password: ");
    // Output to the covered grid is kept there but not drawn: row 3 stays blank and the register
    // stays at the lock grid's 80 + 10 = 90.
    screen.Put_To(Grid::Session, "session output while locked");
    EXPECT_EQ(hardware.Row(1), Padded("Password: "));
    EXPECT_EQ(hardware.Row(3), Padded(""));
    EXPECT_EQ(hardware.Cursor_Register, 90);

    screen.Show_Lock(false);
    EXPECT_EQ(hardware.Row(1), Padded("starting module 1"));
    EXPECT_EQ(hardware.Row(3), Padded("session output while locked"));
    // The session has its own cursor, which moved on by the 27 characters written while it was
    // covered.
    EXPECT_EQ(hardware.Cursor_Register, 3 * Screen::Columns + 27);
    // Both grids' writes went to the mirror.
    EXPECT_EQ(Mirrored, "Password: session output while locked");
}

TEST_F(Oskel_Screen, RemapMapsAgainAndRedrawsTheShownGrid) {
    screen.Map_Text_Buffer();
    screen.Put("kept");
    // This word differs from the console's in both character and colour, so a cell that the redraw
    // missed would be noticed.
    hardware.Buffer.fill(0x1F2A); // a screen someone else drew on
    screen.Remap();
    EXPECT_EQ(hardware.Maps, 2);
    EXPECT_EQ(hardware.Row(1), Padded("starting module 1"));
    EXPECT_EQ(hardware.Row(3), Padded("kept"));
    EXPECT_EQ(hardware.Word_At(0, 3), 0x076B);
    // Row 0 is not the console's: the redraw leaves it as it is.
    EXPECT_EQ(hardware.Word_At(0, 0), 0x1F2A);
    EXPECT_EQ(hardware.Cursor_Register, 3 * Screen::Columns + 4);
}

} // namespace
