// The console screen: which grid reaches the display, what Show_Lock draws, and what goes to
// the serial mirror.
#include "library/console/text_console_screens.hpp"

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
using Vorn::Text_Console::Grid;
using Vorn::Text_Console::Screen_Operation;
using Log = std::vector<std::string>;

// Mirrored text goes into the display's log as "M <text>", so the order of the two shows.
struct Recording_Mirror {
    Log* Lines = nullptr;
    void Put(std::string_view text) { Lines->push_back("M " + std::string(text)); }
};

template <int C, int R, int L> struct Recorded {
    using Screen = Vorn::Text_Console::Screens<C, R, L, Recording_Display, Recording_Mirror>;
    // Display and mirror both hold a pointer to this one log. It must be declared before `screen`
    // so that it outlives it, and a Recorded must not be moved.
    Log log;
    std::unique_ptr<Screen> screen =
        std::make_unique<Screen>(Recording_Display{&log}, Recording_Mirror{&log});
    Log Take() { return std::exchange(log, {}); }
};

// Every cell drawn by a full redraw of a columns x rows grid holding `text` at its start.
Log Redraw_Of(int columns, int rows, const std::string& text) {
    Log log;
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column) {
            // The text runs on across rows without line ends. In a 4-column grid, index 11 is
            // column 3 of row 2; cells past the end of the text are blank.
            const std::size_t i = static_cast<std::size_t>(row * columns + column);
            const char c = i < text.size() ? text[i] : ' ';
            log.push_back("D " + std::to_string(column) + " " + std::to_string(row) + " " + c);
        }
    return log;
}

TEST(Text_Console_Screens, OnlyTheShownGridReachesTheDisplay) {
    Recorded<4, 3, 2> r;
    r.screen->Initialize(4, 3);
    EXPECT_TRUE(r.Take().empty());

    r.screen->Put(Grid::Lock, "zz");
    EXPECT_TRUE(r.Take().empty()) << "the hidden lock grid draws nothing";

    r.screen->Show_Lock(true);
    // Show_Lock(true) empties the lock grid as it shows it, so the "zz" written while it was
    // hidden is gone and no cell needs drawing.
    EXPECT_EQ(r.Take(), (Log{"C", "K 0 0", "F"}));
    EXPECT_EQ(Row_Text(r.screen->Lock(), 0), "    ") << "the lock grid starts empty";
    EXPECT_TRUE(r.screen->Lock_Shown());

    // The session grid keeps its text model while hidden.
    r.screen->Put(Grid::Session, "abcde");
    r.screen->Apply(Grid::Session, Screen_Operation::Scroll(1));
    r.screen->Move_Cursor(1, 2);
    // Move_Cursor and Set_Character take no grid and act on the session grid even while the lock
    // grid is shown, unlike Put and Apply without a grid, which follow the shown one.
    r.screen->Set_Character(3, 2, 'q');
    EXPECT_TRUE(r.Take().empty()) << "the hidden session grid draws nothing";
    // "abcde" wraps after 'd', and the scroll by one row leaves 'e' on row 0. Only 'q' was written
    // after that.
    EXPECT_EQ(Rows_Text(r.screen->Session()), (Log{"e   ", "    ", "   q"}));

    r.screen->Show_Lock(false);
    // Coming back means a clear, all 12 cells, and then the cursor where the hidden session last
    // had it, (1, 2).
    Log expected{"C"};
    for (const std::string& line : Redraw_Of(4, 3, "e          q"))
        expected.push_back(line);
    expected.push_back("K 1 2");
    expected.push_back("F");
    EXPECT_EQ(r.Take(), expected) << "the session grid comes back whole with its cursor";
}

TEST(Text_Console_Screens, ShowingTheLockGridAgainClearsItAgain) {
    Recorded<4, 3, 2> r;
    r.screen->Initialize(4, 3);
    r.screen->Show_Lock(true);
    r.screen->Put("pw");
    r.Take();
    // Not skipped although the lock grid is already shown: what was typed there must disappear,
    // and the cursor goes home.
    r.screen->Show_Lock(true);
    EXPECT_EQ(r.Take(), (Log{"C", "K 0 0", "F"}));
    EXPECT_EQ(Row_Text(r.screen->Lock(), 0), "    ");
    EXPECT_EQ(r.screen->Lock().Cursor_Column(), 0);

    // Showing the session grid twice redraws it twice.
    r.screen->Show_Lock(false);
    const Log first = r.Take();
    r.screen->Show_Lock(false);
    EXPECT_EQ(r.Take(), first);
}

TEST(Text_Console_Screens, PutWritesTheShownGridThenMirrors) {
    Recorded<4, 3, 2> r;
    r.screen->Initialize(4, 3);
    r.screen->Put("a\x1b");
    // The grid drops the escape byte, but the mirror receives the text unchanged, after the
    // display has been flushed.
    EXPECT_EQ(r.Take(), (Log{"D 0 0 a", "K 1 0", "F", "M a\x1b"}));

    r.screen->Show_Lock(true);
    r.Take();
    r.screen->Put("b");
    EXPECT_EQ(r.Take(), (Log{"D 0 0 b", "K 1 0", "F", "M b"}));
    EXPECT_EQ(Row_Text(r.screen->Lock(), 0), "b   ");
    EXPECT_EQ(Row_Text(r.screen->Session(), 0), "a   ");

    // A write to a chosen grid is never mirrored, shown or not.
    r.screen->Put(Grid::Lock, "c");
    r.screen->Put(Grid::Session, "d");
    // Only 'c' is drawn. The 'd' went to the hidden session grid, where it still moved the cursor
    // to column 2, as checked below.
    EXPECT_EQ(r.Take(), (Log{"D 1 0 c", "K 2 0", "F"}));

    // Operations without a grid go to the shown one.
    r.screen->Apply(Screen_Operation::Move_Cursor(3, 1));
    EXPECT_EQ(r.Take(), (Log{"K 3 1", "F"}));
    EXPECT_EQ(r.screen->Lock().Cursor_Row(), 1);
    EXPECT_EQ(r.screen->Session().Cursor_Column(), 2);
    r.screen->Redraw();
    // The lock grid has 4 columns and 2 rows here: eight cells, the cursor and the flush.
    EXPECT_EQ(r.Take().size(), 4u * 2u + 2u) << "Redraw draws the shown lock grid";
}

TEST(Text_Console_Screens, SizesOfTheTwoGrids) {
    Recorded<256, 128, 16> r;
    r.screen->Initialize(80, 50);
    EXPECT_EQ(r.screen->Columns(), 80);
    EXPECT_EQ(r.screen->Rows(Grid::Session), 50);
    // The lock grid takes the screen's width, but its height is the smaller of the screen's rows
    // and the template's limit: 16 of 50 here, 1 of 1 and 10 of 10 further down.
    EXPECT_EQ(r.screen->Rows(Grid::Lock), 16);
    EXPECT_EQ(r.screen->Columns(Grid::Lock), 80);

    r.screen->Resize(1, 1);
    EXPECT_EQ(r.screen->Columns(Grid::Session), 1);
    EXPECT_EQ(r.screen->Rows(Grid::Session), 1);
    EXPECT_EQ(r.screen->Columns(Grid::Lock), 1);
    EXPECT_EQ(r.screen->Rows(Grid::Lock), 1);

    r.screen->Resize(100, 10);
    EXPECT_EQ(r.screen->Rows(Grid::Lock), 10);

    EXPECT_THROW(r.screen->Initialize(0, 10), Vorn::Program_Error);
    EXPECT_THROW(r.screen->Resize(257, 10), Vorn::Program_Error);
    EXPECT_THROW(r.screen->Resize(100, 129), Vorn::Program_Error);
    // The refused sizes changed neither dimension: the session is still 100 x 10 from the last
    // valid Resize.
    EXPECT_EQ(r.screen->Columns(), 100);
    EXPECT_EQ(r.screen->Rows(Grid::Session), 10);
    // Nothing took the log before this point, so it covers the whole test: neither Initialize nor
    // Resize draws, and a caller has to ask for a redraw.
    EXPECT_TRUE(r.Take().empty());
}

} // namespace
