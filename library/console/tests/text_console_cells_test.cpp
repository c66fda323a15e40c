// The cell grid: what text, control characters and operations do to the cells and the cursor,
// and the exact hook calls they make.
#include "library/console/text_console_cells.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "library/console/tests/console_test_support.hpp"
#include "library/kernel/errors.hpp"

namespace {

using Vorn::Console_Test::Recording_Display;
using Vorn::Console_Test::Row_Text;
using Vorn::Console_Test::Rows_Text;
using Vorn::Text_Console::Attributes;
using Vorn::Text_Console::Screen_Operation;
using Log = std::vector<std::string>;

template <int C, int R> struct Recorded {
    // The display inside the grid holds a pointer to this log. The log is therefore declared
    // first, to be built before the grid and destroyed after it, and a Recorded must stay where it
    // is.
    Log log;
    std::unique_ptr<Vorn::Text_Console::Cells<C, R, Recording_Display>> grid =
        std::make_unique<Vorn::Text_Console::Cells<C, R, Recording_Display>>(
            Recording_Display{&log});

    // The log since the last call.
    Log Take() { return std::exchange(log, {}); }
};

TEST(Text_Console_Cells, StartsAtFullSizeBlankWithTheCursorHome) {
    // No Initialize here: a new grid already has the full size given by the template arguments.
    Recorded<10, 4> r;
    EXPECT_EQ(r.grid->Columns(), 10);
    EXPECT_EQ(r.grid->Rows(), 4);
    EXPECT_EQ(r.grid->Cursor_Column(), 0);
    EXPECT_FALSE(r.grid->Wrap_Pending());
    EXPECT_EQ(Rows_Text(*r.grid), Log(4, std::string(10, ' ')));
}

TEST(Text_Console_Cells, PutDrawsEachCharacterThenShowsTheCursorAndFlushes) {
    Recorded<10, 4> r;
    r.grid->Initialize(10, 4);
    EXPECT_TRUE(r.Take().empty()) << "Initialize calls no hook";
    r.grid->Set_Attributes({true, false});
    r.grid->Put("ab");
    // Log entries give the column before the row: D is a drawn character with its attributes (+b,
    // +r), K the cursor position, F the flush. Set_Attributes adds no entry of its own.
    EXPECT_EQ(r.Take(), (Log{"D 0 0 a+b", "D 1 0 b+b", "K 2 0", "F"}));
    r.grid->Put("");
    EXPECT_EQ(r.Take(), (Log{"K 2 0", "F"})) << "an empty text still updates the cursor";
}

TEST(Text_Console_Cells, AFullRowLeavesTheWrapPendingUntilTheNextCharacter) {
    Recorded<10, 4> r;
    r.grid->Initialize(10, 4);
    r.grid->Put("0123456789");
    // Ten characters fill columns 0 to 9. The cursor stays on column 9 and the move to the next
    // row is only owed, so a full row alone does not scroll the screen.
    EXPECT_EQ(r.grid->Cursor_Column(), 9);
    EXPECT_TRUE(r.grid->Wrap_Pending());
    EXPECT_EQ(r.Take().back(), "F");
    r.grid->Put("x");
    EXPECT_EQ(r.Take(), (Log{"D 0 1 x", "K 1 1", "F"}));

    // A carriage return instead of the next character returns to the same row.
    r.grid->Put("\r0123456789\ry");
    // The carriage return cancelled the owed wrap, so 'y' replaced the '0' in the same row.
    EXPECT_EQ(Row_Text(*r.grid, 1), "y123456789");
    EXPECT_EQ(r.grid->Cursor_Row(), 1);

    // Backspace with the wrap pending only clears it: the next character overwrites column 9.
    r.grid->Put("\r0123456789\bz");
    EXPECT_EQ(Row_Text(*r.grid, 1), "012345678z");
    EXPECT_TRUE(r.grid->Wrap_Pending());
}

TEST(Text_Console_Cells, ALineFeedOnTheLastRowScrollsTheTextAndTheDisplay) {
    Recorded<10, 4> r;
    r.grid->Initialize(10, 4);
    // A line feed also returns to column 0. Three of them fill the four rows without a scroll and
    // leave the cursor on the last row.
    r.grid->Put("a\nb\nc\nd");
    r.Take();
    r.grid->Put("\n");
    // No D entry follows the scroll: the display shifts its own contents by one row, and the grid
    // shifts its cells to match.
    EXPECT_EQ(r.Take(), (Log{"S 1", "K 0 3", "F"}));
    EXPECT_EQ(Rows_Text(*r.grid), (Log{"b         ", "c         ", "d         ", "          "}));

    // A wrap owed on the last row scrolls before the character is drawn.
    r.grid->Put("0123456789x");
    const Log log = r.Take();
    // Ten digits, the scroll, the 'x', the cursor and the flush make 14 entries.
    ASSERT_EQ(log.size(), 14u);
    EXPECT_EQ(Log(log.end() - 4, log.end()), (Log{"S 1", "D 0 3 x", "K 1 3", "F"}));
    EXPECT_EQ(Row_Text(*r.grid, 2), "0123456789");
}

struct Control_Case {
    const char* name;
    int column, row;
    // When true, the test fills the whole row to get the wrap owed, so `column` must be 79, the
    // last of the 80 columns.
    bool wrap;
    std::string text;
    int expected_column, expected_row;
    bool expected_wrap;
};

TEST(Text_Console_Cells, ControlCharactersMoveTheCursorWithoutDrawing) {
    // A tab goes to the next multiple of 8: 7 to 8, 8 to 16. From 75 that would be 80, the width,
    // so it goes to the start of the next row. An owed wrap is carried out first: from row 2 to
    // column 0 of row 3, then to column 8. The dropped bytes need their explicit length of 9,
    // since the first is a zero that would end a C string.
    const Control_Case cases[] = {
        {"tab from 0", 0, 0, false, "\t", 8, 0, false},
        {"tab from 7", 7, 0, false, "\t", 8, 0, false},
        {"tab from 8", 8, 0, false, "\t", 16, 0, false},
        {"tab from 75 wraps", 75, 0, false, "\t", 0, 1, false},
        {"tab with a wrap owed", 79, 2, true, "\t", 8, 3, false},
        {"backspace", 5, 5, false, "\b", 4, 5, false},
        {"backspace at column 0", 0, 5, false, "\b", 79, 4, false},
        {"backspace at home", 0, 0, false, "\b", 0, 0, false},
        {"backspace with a wrap owed", 79, 5, true, "\b", 79, 5, false},
        {"carriage return", 79, 5, true, "\r", 0, 5, false},
        {"line feed", 79, 5, true, "\n", 0, 6, false},
        {"dropped bytes", 40, 5, false, std::string("\x00\x01\x07\x0b\x0c\x0e\x1b\x1f\x7f", 9), 40,
         5, false},
    };
    for (const Control_Case& c : cases) {
        Recorded<80, 24> r;
        r.grid->Initialize(80, 24);
        if (c.wrap) {
            // Set_Position alone leaves no wrap owed; writing 80 characters from column 0 does.
            r.grid->Set_Position(0, c.row);
            r.grid->Put(std::string(80, '.'));
        } else {
            r.grid->Set_Position(c.column, c.row);
        }
        // These two checks prove the starting state, so that a wrong setup is not mistaken for a
        // wrong control character.
        ASSERT_EQ(r.grid->Cursor_Column(), c.column) << c.name;
        ASSERT_EQ(r.grid->Wrap_Pending(), c.wrap) << c.name;
        r.Take();
        r.grid->Put(c.text);
        EXPECT_EQ(r.grid->Cursor_Column(), c.expected_column) << c.name;
        EXPECT_EQ(r.grid->Cursor_Row(), c.expected_row) << c.name;
        EXPECT_EQ(r.grid->Wrap_Pending(), c.expected_wrap) << c.name;
        const std::string cursor =
            "K " + std::to_string(c.expected_column) + " " + std::to_string(c.expected_row);
        EXPECT_EQ(r.Take(), (Log{cursor, "F"})) << c.name;
    }
}

TEST(Text_Console_Cells, EscapeSequencesAreNotInterpreted) {
    Recorded<10, 2> r;
    r.grid->Put("\x1b[31mA");
    // Only the escape byte is dropped; the five characters after it are ordinary text and move the
    // cursor to column 5.
    EXPECT_EQ(Row_Text(*r.grid, 0), "[31mA     ");
    // Backspace does not erase.
    r.grid->Put("\b\b");
    EXPECT_EQ(Row_Text(*r.grid, 0), "[31mA     ");
    EXPECT_EQ(r.grid->Cursor_Column(), 3);
}

TEST(Text_Console_Cells, ScrollOperations) {
    Recorded<4, 5> r;
    r.grid->Put("a\nb\nc\nd\ne");
    r.Take();

    r.grid->Apply(Screen_Operation::Scroll(0));
    EXPECT_TRUE(r.Take().empty()) << "scrolling by nothing calls no hook";

    r.grid->Apply(Screen_Operation::Scroll(-2));
    // A negative count moves the text down: 'a' goes from row 0 to row 2, while 'd' and 'e' fall
    // off the bottom.
    EXPECT_EQ(Rows_Text(*r.grid), (Log{"    ", "    ", "a   ", "b   ", "c   "}));
    Log log = r.Take();
    // Twenty cells in row order, then the cursor and the flush. Entry 8 is thus column 0 of row 2
    // (2 * 4 + 0), and entry 19 the last cell.
    ASSERT_EQ(log.size(), 4u * 5u + 2u) << "a downward scroll redraws every cell";
    EXPECT_EQ(log[0], "D 0 0  ");
    EXPECT_EQ(log[8], "D 0 2 a");
    EXPECT_EQ(log[19], "D 3 4  ");
    EXPECT_EQ(Log(log.end() - 2, log.end()), (Log{"K 1 4", "F"})) << "the cursor stays";

    r.grid->Apply(Screen_Operation::Scroll(1));
    EXPECT_EQ(Rows_Text(*r.grid), (Log{"    ", "a   ", "b   ", "c   ", "    "}));
    EXPECT_EQ(r.Take(), (Log{"S 1", "K 1 4", "F"}));

    r.grid->Apply(Screen_Operation::Scroll(5 + 10));
    EXPECT_EQ(Rows_Text(*r.grid), Log(5, "    "));
    EXPECT_EQ(r.Take(), (Log{"S 5", "K 1 4", "F"})) << "the scroll is limited to the rows";

    // Puts a character on the blank screen, so the scroll below has something to remove.
    r.grid->Put("z");
    // The count has to be limited before its sign is changed, because -INT32_MIN does not fit in
    // an int.
    r.grid->Apply(Screen_Operation::Scroll(INT32_MIN));
    EXPECT_EQ(Rows_Text(*r.grid), Log(5, "    "));
}

TEST(Text_Console_Cells, OtherOperations) {
    Recorded<10, 4> r;
    // Positions past the end are limited to the last cell, here (9, 3); negative ones throw
    // instead.
    r.grid->Apply(Screen_Operation::Move_Cursor(1000, 1000));
    EXPECT_EQ(r.Take(), (Log{"K 9 3", "F"}));

    r.grid->Apply(Screen_Operation::Set_Attributes({false, true}));
    EXPECT_TRUE(r.Take().empty());
    r.grid->Apply(Screen_Operation::Move_Cursor(2, 1));
    r.grid->Put("abcdef");
    r.grid->Apply(Screen_Operation::Move_Cursor(5, 1));
    r.Take();
    r.grid->Apply(Screen_Operation::Clear_To_End_Of_Line());
    // Erasing runs from the cursor's own column to the last one and leaves the cursor in place.
    // The blanks carry no +r although reverse is still set: erased cells get plain attributes.
    EXPECT_EQ(r.Take(), (Log{"D 5 1  ", "D 6 1  ", "D 7 1  ", "D 8 1  ", "D 9 1  ", "K 5 1", "F"}));
    EXPECT_EQ(Row_Text(*r.grid, 1), "  abc     ");
    EXPECT_TRUE(r.grid->At(2, 1).Reverse);
    EXPECT_FALSE(r.grid->At(5, 1).Reverse);

    // Clear keeps the attributes: text after it still carries them.
    r.grid->Apply(Screen_Operation::Clear());
    EXPECT_EQ(r.Take(), (Log{"C", "K 0 0", "F"}));
    EXPECT_EQ(Rows_Text(*r.grid), Log(4, std::string(10, ' ')));
    r.grid->Put("x");
    EXPECT_EQ(r.Take().front(), "D 0 0 x+r");

    r.grid->Redraw();
    const Log log = r.Take();
    // 10 * 4 cells, the cursor and the flush. Cells come row by row, so entry 10 opens row 1.
    ASSERT_EQ(log.size(), 42u);
    EXPECT_EQ(log[0], "D 0 0 x+r");
    EXPECT_EQ(log[1], "D 1 0  ");
    EXPECT_EQ(log[10], "D 0 1  ");
    EXPECT_EQ(Log(log.end() - 2, log.end()), (Log{"K 1 0", "F"}));
}

TEST(Text_Console_Cells, ResizeKeepsTheRowsThatEndAtTheCursor) {
    Recorded<256, 128> r;
    r.grid->Initialize(120, 128);
    for (int row = 0; row < 128; ++row) {
        const std::string label = std::to_string(row);
        for (int i = 0; i < static_cast<int>(label.size()); ++i)
            r.grid->Set_Character(i, row, static_cast<std::uint8_t>(label[i]));
        // A mark in the last column, which the narrower size cuts off; it must not survive in the
        // cells beyond the new width.
        r.grid->Set_Character(119, row, '|');
    }
    r.grid->Set_Position(110, 100);
    r.Take();

    // The cursor's row 100 becomes the last of 40 rows, so old rows 61 to 100 (100 - 40 + 1 = 61)
    // move to 0 to 39. Column 110 is limited to 99.
    r.grid->Resize(100, 40);
    EXPECT_TRUE(r.Take().empty()) << "Resize calls no hook";
    EXPECT_EQ(r.grid->Columns(), 100);
    EXPECT_EQ(r.grid->Rows(), 40);
    EXPECT_EQ(r.grid->Cursor_Row(), 39);
    EXPECT_EQ(r.grid->Cursor_Column(), 99);
    for (int row = 0; row < 40; ++row) {
        std::string expected = std::to_string(61 + row);
        expected.resize(100, ' ');
        EXPECT_EQ(Row_Text(*r.grid, row), expected);
    }
    // At reaches the full capacity of the grid, not just its present size, which lets the test
    // look at cells that are out of use.
    for (int row = 0; row < 128; ++row)
        EXPECT_EQ(r.grid->At(119, row).Character, ' ') << "cells outside the size are blank";
    EXPECT_EQ(r.grid->At(0, 40).Character, ' ');

    // Growing again brings nothing back; a cursor inside the new size keeps its row.
    r.grid->Set_Position(3, 10);
    r.grid->Resize(256, 128);
    EXPECT_EQ(r.grid->Cursor_Row(), 10);
    EXPECT_EQ(Row_Text(*r.grid, 0).substr(0, 3), "61 ");
    EXPECT_EQ(r.grid->At(0, 40).Character, ' ');
    EXPECT_EQ(r.grid->At(100, 0).Character, ' ');
}

TEST(Text_Console_Cells, BrokenPreconditionsAndInvalidArgumentsChangeNothing) {
    Recorded<10, 4> r;
    r.grid->Put("ab");
    r.Take();
    // Sizes must run from 1 to the template's 10 x 4. A bad size is a Program_Error, a negative
    // position a Range_Error and an unknown operation kind an Invalid_Data_Error.
    EXPECT_THROW(r.grid->Initialize(0, 4), Vorn::Program_Error);
    EXPECT_THROW(r.grid->Initialize(11, 4), Vorn::Program_Error);
    EXPECT_THROW(r.grid->Resize(10, 5), Vorn::Program_Error);
    EXPECT_THROW(r.grid->Resize(10, 0), Vorn::Program_Error);
    EXPECT_THROW(r.grid->Move_Cursor(-1, 0), Vorn::Range_Error);
    EXPECT_THROW(r.grid->Set_Position(0, -1), Vorn::Range_Error);
    EXPECT_THROW(r.grid->Apply(Screen_Operation::Move_Cursor(3, -7)), Vorn::Range_Error);
    Screen_Operation bad = Screen_Operation::Clear();
    bad.Kind = static_cast<Vorn::Text_Console::Operation_Kind>(5);
    EXPECT_THROW(r.grid->Apply(bad), Vorn::Invalid_Data_Error);
    // Arguments are checked before anything is touched: no hook was called, and size, cursor and
    // text are as before the failed calls.
    EXPECT_TRUE(r.Take().empty());
    EXPECT_EQ(r.grid->Columns(), 10);
    EXPECT_EQ(r.grid->Cursor_Column(), 2);
    EXPECT_EQ(Row_Text(*r.grid, 0), "ab        ");

    // Set_Character outside the size is ignored.
    r.grid->Initialize(5, 2);
    // Both positions are outside the 5 x 2 size but inside the 10 x 4 capacity, so At can still
    // read them and would show a stray write.
    r.grid->Set_Character(5, 0, 'x');
    r.grid->Set_Character(0, 2, 'x');
    EXPECT_EQ(r.grid->At(5, 0).Character, ' ');
    EXPECT_EQ(r.grid->At(0, 2).Character, ' ');
}

} // namespace
