// The surface screen on pixels in memory: the text geometry of a surface, what is drawn (against
// pictures of the expected text in the console font, written as PNG on failure), the damage
// runs it reports, resizes, a change of surface, and surfaces whose buffer or mapping fails.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "programs/pelmar/pelmar_screen.hpp"
#include "programs/pelmar/tests/memory_surface.hpp"
#include "tools/pictures/pictures.hpp"

namespace {

namespace Screen = Vorn::Pelmar::Screen;
namespace Pictures = Vorn::Pictures;
using Screen::Grid;
using Vorn::Pelmar::Testing::Damage_Call;
using Vorn::Pelmar::Testing::Memory_Surface;
using Vorn::Text_Console::Screen_Operation;

// Mirror appends here and the fixture's constructor empties it. It is shared by the whole process,
// so a test outside the fixture that passes Mirror would have to clear it first. The tests that
// pass nullptr leave it alone.
std::string mirrored;
void Mirror(std::string_view text) {
    mirrored += text;
}

// What a test expects to see: rows of text, light grey unless a cell is set otherwise, and the
// cursor's cell.
struct Expected_Text {
    int Columns = 0;
    int Rows = 0;
    std::vector<std::uint16_t> Words;

    // Every cell starts as 0x0720: attribute 7 in the high byte and a space (0x20) in the low
    // byte, the same layout that Text writes.
    Expected_Text(int columns, int rows)
        : Columns(columns), Rows(rows),
          Words(static_cast<std::size_t>(columns * rows), std::uint16_t{0x0720}) {}
    // Cells are addressed row by row without a range check, so the text has to fit in the grid;
    // past the last column it would carry on in the next row. With 20 columns, (8, 1) starts at
    // word 28, and "T" with attribute 7 is stored as 0x0754. Returning the object lets calls be
    // chained.
    Expected_Text& Text(int column, int row, std::string_view text, std::uint8_t attribute = 7) {
        for (std::size_t i = 0; i < text.size(); ++i)
            Words[static_cast<std::size_t>(row * Columns + column) + i] =
                static_cast<std::uint16_t>(attribute << 8 | static_cast<std::uint8_t>(text[i]));
        return *this;
    }
    // The cursor is given here rather than stored, so one expected text can be drawn with the
    // cursor at any cell.
    Pictures::Image Picture(int cursor_column, int cursor_row) const {
        return Pictures::Text_Screen(Words, Columns, Rows,
                                     Pictures::Cursor{cursor_column, cursor_row});
    }
};

// Copies the surface pixel by pixel into an image of the same size, so that a wrong pixel outside
// the text cells shows up as well.
Pictures::Image Picture_Of(const Memory_Surface& surface) {
    Pictures::Image image =
        Pictures::Blank(static_cast<int>(surface.Width), static_cast<int>(surface.Height));
    for (std::uint32_t y = 0; y < surface.Height; ++y)
        for (std::uint32_t x = 0; x < surface.Width; ++x)
            image.Pixels[static_cast<std::size_t>(y) * surface.Width + x] = surface.At(x, y);
    return image;
}

void Expect_Picture(const Memory_Surface& surface, const Pictures::Image& expected,
                    const std::string& name) {
    const Pictures::Image got = Picture_Of(surface);
    // Pictures are equal when Difference returns exactly "the same". The streamed part is
    // evaluated only when the check fails, so a passing test saves no picture.
    EXPECT_EQ(Pictures::Difference(got, expected), "the same")
        << name << ": " << Pictures::Save_For_Test("pelmar_" + name, got);
}

// A screen attached to a surface of 20 x 4 cells (160 x 64 pixels).
class Surface_Screen_Test : public ::testing::Test {
  protected:
    // Attaching draws and reports damage of its own, so the list is emptied afterwards and tests
    // start with only what they cause. The 8 is the surface cap that the switching test later
    // finds first in Attached.
    Surface_Screen_Test() {
        mirrored.clear();
        screen.Attach(8);
        surface.Damaged.clear();
    }

    // Declared before the screen because the screen is constructed on it; members are destroyed in
    // reverse order, so the surface also outlives the screen.
    Memory_Surface surface{160, 64};
    Screen::Surface_Screen screen{surface, &Mirror};
};

TEST(Surface_Geometry, ColumnsAndRowsOfASurface) {
    struct Case {
        std::uint32_t Width, Height;
        int Columns, Rows;
    };
    // A cell is 8 x 16 pixels, partial cells are dropped, and the result is held to 1 to 256
    // columns and 1 to 128 rows. 1023 x 767 gives 127 x 47; 4000 x 3000 would be 500 x 187 and
    // becomes 256 x 128; 0 x 0 still gives one cell.
    for (const Case& c : std::vector<Case>{{1024, 768, 128, 48},
                                           {640, 480, 80, 30},
                                           {4000, 3000, 256, 128},
                                           {1023, 767, 127, 47},
                                           {5, 5, 1, 1},
                                           {2055, 2063, 256, 128},
                                           {0, 0, 1, 1}}) {
        SCOPED_TRACE(std::to_string(c.Width) + " x " + std::to_string(c.Height));
        // Only the first text rows' worth of buffer: the rest of the surface is not drawn.
        Memory_Surface surface(c.Width, c.Height,
                               static_cast<std::size_t>(c.Width) *
                                   std::min<std::uint32_t>(c.Height, 32));
        Screen::Surface_Screen screen(surface, nullptr);
        screen.Attach(8);
        EXPECT_EQ(screen.Columns(), c.Columns);
        EXPECT_EQ(screen.Rows(Grid::Session), c.Rows);
        EXPECT_EQ(screen.Rows(Grid::Lock), std::min(c.Rows, Screen::Max_Lock_Rows));
        // 300 characters are more than the widest grid of 256 columns, so the text goes past the
        // right edge in each case, and the newlines then push on downwards.
        screen.Put(std::string(300, 'x') + "\n\n\n");
        EXPECT_TRUE(surface.Guards_Kept());
    }
}

TEST_F(Surface_Screen_Test, TextAttributesAndTheCursorAsDrawn) {
    screen.Put("plain ");
    screen.Apply(Screen_Operation::Set_Attributes({true, false}));
    screen.Put("bold ");
    screen.Apply(Screen_Operation::Set_Attributes({false, true}));
    screen.Put("rev");
    screen.Apply(Screen_Operation::Set_Attributes({false, false}));
    // The newline alone also returns to column 0. The tab moves from column 4 to the stop at
    // column 8, so "Tab" ends with the cursor in column 11.
    screen.Put("\nnext\tTab");
    Expected_Text expected(20, 4);
    expected.Text(0, 0, "plain ").Text(6, 0, "bold ", 0x0F).Text(11, 0, "rev", 0x70);
    expected.Text(0, 1, "next").Text(8, 1, "Tab");
    Expect_Picture(surface, expected.Picture(11, 1), "attributes");
    EXPECT_EQ(mirrored, "plain bold rev\nnext\tTab");
    EXPECT_TRUE(surface.Guards_Kept());
}

TEST_F(Surface_Screen_Test, BoldReverseIsABlackGlyphOnWhite) {
    screen.Apply(Screen_Operation::Set_Attributes({true, true}));
    // A space has no lit pixels, so what is checked is the cell's background alone: with bold and
    // reverse together it takes the bold colour.
    screen.Put(" ");
    for (std::uint32_t y = 0; y < 14; ++y)
        for (std::uint32_t x = 0; x < 8; ++x)
            ASSERT_EQ(surface.At(x, y), Screen::Bold_Colour) << x << ", " << y;
}

// A glyph drawn over the cursor's cell paints over the bar: moving the cursor on must not invert
// that cell again.
TEST_F(Surface_Screen_Test, AGlyphOverTheCursorPaintsOverTheBar) {
    screen.Put("ab");
    screen.Apply(Screen_Operation::Move_Cursor(0, 0));
    // "c" replaces the "a" and leaves the cursor on the "b". The move to (5, 3) then has to take
    // the bar off the "b" and leave the "c" untouched, so the picture has a single bar.
    screen.Put("c");
    screen.Apply(Screen_Operation::Move_Cursor(5, 3));
    Expected_Text expected(20, 4);
    expected.Text(0, 0, "cb");
    Expect_Picture(surface, expected.Picture(5, 3), "painted_over");
}

TEST_F(Surface_Screen_Test, ScrollingFromTheLastRowMovesThePixels) {
    // Five lines on four rows push "one" off the top.
    screen.Put("one\ntwo\nthree\nfour\nfive");
    Expected_Text expected(20, 4);
    expected.Text(0, 0, "two").Text(0, 1, "three").Text(0, 2, "four").Text(0, 3, "five");
    Expect_Picture(surface, expected.Picture(4, 3), "scrolled");
    // A negative count moves the text down: "two" and "three" land on rows 2 and 3, "four" and
    // "five" are lost, and the top two rows are blank. The cursor stays at (4, 3).
    screen.Apply(Screen_Operation::Scroll(-2));
    Expected_Text down(20, 4);
    down.Text(0, 2, "two").Text(0, 3, "three");
    Expect_Picture(surface, down.Picture(4, 3), "scrolled_down");
}

TEST_F(Surface_Screen_Test, OneCharacterIsOneDamageOfBothCells) {
    screen.Apply(Screen_Operation::Move_Cursor(5, 2));
    surface.Damaged.clear();
    screen.Put("x");
    // Cell (5, 2) starts at pixel (40, 32). The width of 16 covers the glyph's cell and the next
    // one, where the cursor now stands.
    EXPECT_EQ(surface.Damaged, (std::vector<Damage_Call>{{40, 32, 16, 16}}));
}

TEST(Surface_Damage, AFullLineReachesTheRightEdge) {
    // 164 pixels: 20 columns, and 4 pixels right of them.
    Memory_Surface surface(164, 64);
    Screen::Surface_Screen screen(surface, nullptr);
    screen.Attach(8);
    surface.Damaged.clear();
    screen.Put(std::string(20, '='));
    // The 20 columns end at pixel 160, but a run that includes the last column is widened to the
    // surface's 164. Only row 0 is damaged, so filling the last column does not yet move the
    // cursor to the next row.
    EXPECT_EQ(surface.Damaged, (std::vector<Damage_Call>{{0, 0, 164, 16}}));
}

TEST_F(Surface_Screen_Test, RowsWithTheSameColumnsGoOutAsOneRun) {
    screen.Apply(Screen_Operation::Clear());
    EXPECT_EQ(surface.Damaged, (std::vector<Damage_Call>{{0, 0, 160, 64}}));
    // Rows 0 and 1 change in columns 8 to 9, row 2 in column 8, row 3 where the cursor goes.
    screen.Apply(Screen_Operation::Move_Cursor(8, 0));
    surface.Damaged.clear();
    screen.Put("ab\r\n\tab\r\n\tc\r\n");
    // Rows 0 and 1 share their columns and merge into one run 32 pixels high; row 2 is narrower
    // and needs its own. Cells the cursor merely passes, such as column 10 of row 0, are not
    // reported: only its final cell (0, 3) is.
    EXPECT_EQ(surface.Damaged,
              (std::vector<Damage_Call>{{64, 0, 16, 32}, {64, 32, 8, 16}, {0, 48, 8, 16}}));
    surface.Damaged.clear();
    screen.Apply(Screen_Operation::Scroll(1));
    EXPECT_EQ(surface.Damaged, (std::vector<Damage_Call>{{0, 0, 160, 64}}));
}

TEST(Surface_Resize, ARemapKeepsTheRowsThatEndAtTheCursor) {
    Memory_Surface surface(1024, 768);
    Screen::Surface_Screen screen(surface, nullptr);
    screen.Attach(8);
    // The longest line, "row 40" and 120 dots, is 126 characters and fits the 128 columns, so each
    // line takes one row and the cursor ends on row 40.
    for (int row = 0; row <= 40; ++row)
        screen.Put((row == 0 ? "" : "\n") + std::string("row ") + std::to_string(row) +
                   std::string(120, '.'));
    surface.Set_Size(800, 600);
    screen.Remap();
    EXPECT_EQ(screen.Columns(), 100);
    EXPECT_EQ(screen.Rows(Grid::Session), 37);
    // 37 rows ending at row 40 begin at row 4, so rows 0 to 3 are dropped. The top row reads "row
    // 4" and the last "row 40", with lines cut at column 100.
    const auto& grid = screen.Screens().Session();
    EXPECT_EQ(grid.At(0, 0).Character, 'r');
    EXPECT_EQ(grid.At(4, 0).Character, '4');
    EXPECT_EQ(grid.At(4, 36).Character, '4');
    EXPECT_EQ(grid.At(5, 36).Character, '0');
    EXPECT_EQ(grid.At(99, 36).Character, '.');
    EXPECT_EQ(grid.Cursor_Row(), 36);
    // Drawn again at the new size: the last row's text is on the pixels.
    EXPECT_EQ(surface.Maps, 2);
    EXPECT_TRUE(surface.Guards_Kept());
    // Counts lit pixels in the cell at column 4 of row 36, which holds the "4" of "row 40". A
    // threshold is enough to tell a glyph from a blank cell without fixing its exact shape.
    int lit = 0;
    for (std::uint32_t y = 36 * 16; y < 36 * 16 + 14; ++y)
        for (std::uint32_t x = 4 * 8; x < 5 * 8; ++x)
            lit += surface.At(x, y) == Screen::Normal_Colour ? 1 : 0;
    EXPECT_GT(lit, 8) << "the 4 of row 40 is not drawn on the last row";
}

TEST_F(Surface_Screen_Test, TheLockGridIsShownAlone) {
    screen.Put("session text");
    screen.Show_Lock(true);
    screen.Put_To(Grid::Lock, "password:");
    // The hidden session grid still takes text and moves its cursor, which shows once the lock is
    // lifted. The mirror receives the text of both grids in the order written, whichever is shown.
    screen.Put_To(Grid::Session, "\nhidden");
    Expected_Text locked(20, 4);
    locked.Text(0, 0, "password:");
    Expect_Picture(surface, locked.Picture(9, 0), "locked");
    screen.Show_Lock(false);
    Expected_Text unlocked(20, 4);
    unlocked.Text(0, 0, "session text").Text(0, 1, "hidden");
    Expect_Picture(surface, unlocked.Picture(6, 1), "unlocked");
    EXPECT_EQ(mirrored, "session textpassword:\nhidden");
}

// A surface that claims more than its buffer holds is drawn only where the buffer is.
TEST(Surface_Buffer, ACanvasIsNeverLargerThanTheBuffer) {
    struct Case {
        const char* Name;
        std::size_t Words;
        bool Drawn;
    };
    for (const Case& c : std::vector<Case>{{"a text row and a bit", 160 * 20, true},
                                           {"half a pixel row", 80, false},
                                           {"nothing", 0, false}}) {
        SCOPED_TRACE(c.Name);
        Memory_Surface surface(160, 64, c.Words);
        Screen::Surface_Screen screen(surface, nullptr);
        screen.Attach(8);
        screen.Put("full of text\nto the\nlast row\nand past it");
        EXPECT_TRUE(surface.Guards_Kept());
        // The canvas height is the number of whole pixel rows in the buffer: 160 * 20 words at a
        // width of 160 give 20 rows, not the claimed 64, while 80 words give none. With no canvas,
        // no damage may be reported either.
        EXPECT_EQ(screen.Display().Canvas().Height, c.Drawn ? 20 : 0);
        if (!c.Drawn) {
            EXPECT_TRUE(surface.Damaged.empty());
        }
    }
}

// A mapping that fails leaves a screen that draws nothing and keeps its text; the next mapping
// shows it.
TEST_F(Surface_Screen_Test, AFailedRemapDrawsNothingUntilTheNextOne) {
    screen.Put("kept");
    surface.Refuse_Map = true;
    EXPECT_THROW(screen.Remap(), std::runtime_error);
    EXPECT_FALSE(screen.Mapped());
    // Emptied after the failed mapping, so the check below covers only the text put while nothing
    // is mapped.
    surface.Damaged.clear();
    screen.Put(" and more");
    EXPECT_TRUE(surface.Damaged.empty());
    surface.Refuse_Map = false;
    screen.Remap();
    Expected_Text expected(20, 4);
    expected.Text(0, 0, "kept and more");
    Expect_Picture(surface, expected.Picture(13, 0), "remapped");
}

TEST_F(Surface_Screen_Test, SwitchingSurfacesRedrawsTheTextAndTellsTheNotifyCap) {
    screen.Set_Notify_Cap(40);
    screen.Put("moving");
    // The new size is read during the switch: 240 x 32 pixels make 30 x 2 cells, with no separate
    // Remap call.
    surface.Set_Size(240, 32);
    screen.Switch_Surface(12);
    EXPECT_EQ(screen.Surface_Cap(), 12u);
    EXPECT_EQ(surface.Attached, (std::vector<Screen::Cap>{8, 12}));
    // The notify cap is set once but expected twice by the end of the switch, so a caller need not
    // set it again for the new surface.
    EXPECT_EQ(surface.Notified, (std::vector<Screen::Cap>{40, 40}));
    Expected_Text expected(30, 2);
    expected.Text(0, 0, "moving");
    Expect_Picture(surface, expected.Picture(6, 0), "switched");
    screen.Release_Surface();
    EXPECT_TRUE(surface.Released);
    EXPECT_FALSE(surface.Mapped);
}

} // namespace
