// The terminal screen over a fake terminal that keeps a grid of characters: wrapping,
// paging, the upper window, the status line and line input.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "programs/murlow/murlow_terminals.hpp"
#include "programs/murlow/murlow_terminals_terminal_screen.hpp"
#include "programs/murlow/tests/story_builder.hpp"
#include "programs/murlow/z_machine_execution.hpp"

namespace {

using Vorn::Murlow_Terminals::Key;
using Vorn::Murlow_Terminals::Terminal_Screen;
using Vorn::Murlow_Terminals::Terminal_Size;
using Vorn::Z_Machine::Io::Status_Kind;
using Vorn::Z_Machine::Io::Window;

// A terminal of the reported size, drawn into a grid wide enough to show any overflow.
class Fake_Terminal : public Vorn::Murlow_Terminals::Terminal {
  public:
    // The grid keeps its full width whatever size is reported, so text written past the last
    // column shows up in Row instead of vanishing. The second grid marks reversed cells and takes
    // its height from the first, which must stay declared before it.
    Fake_Terminal(unsigned columns, unsigned rows)
        : columns_(columns), rows_(rows), grid_(std::max(rows, 4u), std::string(Grid_Width, ' ')),
          reverse_(grid_.size(), std::string(Grid_Width, ' ')) {}

    // Nothing wraps here and control codes have no effect: the column just runs on, even outside
    // the grid. Line breaks must come from the screen through Move_Cursor and Scroll.
    void Write(std::string_view text) override {
        for (const char c : text) {
            if (row_ < grid_.size() && column_ < Grid_Width) {
                grid_[row_][column_] = c;
                reverse_[row_][column_] = reverse_on_ ? 'r' : ' ';
            }
            ++column_;
        }
    }
    // Blanks the characters only; the cursor and the reverse marks stay as they were.
    void Clear() override {
        for (auto& row : grid_)
            row.assign(Grid_Width, ' ');
        ++clears;
    }
    void Clear_To_End_Of_Line() override {
        if (row_ < grid_.size() && column_ < Grid_Width)
            grid_[row_].replace(column_, std::string::npos, Grid_Width - column_, ' ');
    }
    void Disable_Line_Editing() override { line_editing = false; }
    void Enable_Line_Editing() override { line_editing = true; }
    void Set_Attributes(bool, bool reverse) override { reverse_on_ = reverse; }
    Terminal_Size Get_Size() override { return {columns_, rows_}; }
    Key Read_Key() override {
        // A prompt is recognised by the text at the start of the cursor's row when a key is asked
        // for, so mores counts pauses and not drawings of the prompt.
        if (row_ < grid_.size() && grid_[row_].rfind("[MORE]", 0) == 0)
            ++mores;
        // With no scripted keys left, a return key is given, so prompts pass and line input ends
        // at once instead of hanging the test.
        if (keys.empty())
            return {13, 0};
        const Key key = keys.front();
        keys.pop_front();
        return key;
    }
    void Move_Cursor(unsigned column, unsigned row) override {
        column_ = column;
        row_ = row;
    }
    // Moves the whole grid, top rows included, so a status line or upper window stays in place
    // only if the screen draws it again. The counter goes up once per call, however many lines are
    // moved.
    void Scroll(unsigned lines) override {
        for (unsigned i = 0; i < lines; ++i) {
            grid_.erase(grid_.begin());
            grid_.push_back(std::string(Grid_Width, ' '));
            reverse_.erase(reverse_.begin());
            reverse_.push_back(std::string(Grid_Width, ' '));
        }
        ++scrolls;
    }

    // A row without its trailing blanks.
    std::string Row(unsigned row) const {
        const std::string& text = grid_.at(row);
        // For a blank row the search gives npos, and adding 1 wraps to 0, so the result is empty.
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }
    // Keeps trailing blanks, for checks that text reaches an exact column.
    std::string Full_Row(unsigned row, unsigned width) const {
        return grid_.at(row).substr(0, width);
    }
    std::string Reverse(unsigned row, unsigned width) const {
        return reverse_.at(row).substr(0, width);
    }
    unsigned Rows() const { return static_cast<unsigned>(grid_.size()); }

    std::deque<Key> keys;
    bool line_editing = true;
    int mores = 0;
    int scrolls = 0;
    int clears = 0;

  private:
    static constexpr unsigned Grid_Width = 400;
    unsigned columns_;
    unsigned rows_;
    std::vector<std::string> grid_;
    std::vector<std::string> reverse_;
    unsigned row_ = 0;
    unsigned column_ = 0;
    bool reverse_on_ = false;
};

// A line end is code 13 for the screen. The cast keeps characters above 127 from turning negative.
void Put(Terminal_Screen& screen, std::string_view text) {
    for (const char c : text)
        screen.Put_Character(c == '\n' ? 13 : static_cast<unsigned char>(c));
}

TEST(Terminal_Screen, WidthIsLimitedTo20Through160) {
    struct Case {
        unsigned columns;
        unsigned width;
    };
    for (const Case c : {Case{10, 20}, Case{200, 160}, Case{80, 80}}) {
        Fake_Terminal terminal(c.columns, 24);
        Terminal_Screen screen(terminal);
        screen.Start();
        EXPECT_FALSE(terminal.line_editing);
        EXPECT_EQ(terminal.clears, 1);
        // A word longer than a line is broken every Width - 1 characters.
        Put(screen, std::string(400, 'w') + "\n");
        // At width 80 the 400 letters make five rows of 79 and a rest of 5. The rest ends on row
        // 22, as the line end leaves the cursor on row 23, so the first full row is 17.
        const unsigned broken = 400 / (c.width - 1);
        EXPECT_EQ(terminal.Row(23 - broken - 1).size(), c.width - 1) << c.columns;
        EXPECT_EQ(terminal.Row(22).size(), 400 % (c.width - 1)) << c.columns;
    }
}

TEST(Terminal_Screen, WordsMoveDownWholeAndNoLineStartsWithABlank) {
    Fake_Terminal terminal(20, 24);
    Terminal_Screen screen(terminal);
    screen.Start();
    // "hello world this is" is exactly 19 characters, the most a 20-column line takes. The blank
    // after it is dropped at the break.
    Put(screen, "hello world this is wrapping text\n");
    EXPECT_EQ(terminal.Row(21), "hello world this is");
    EXPECT_EQ(terminal.Row(22), "wrapping text");
    EXPECT_EQ(terminal.Row(23), "");

    // A word longer than the pending buffer moves down once, then fills whole lines.
    Put(screen, "ab " + std::string(200, 'w') + "\n");
    EXPECT_EQ(terminal.Row(11), "ab");
    for (unsigned row = 12; row <= 21; ++row)
        EXPECT_EQ(terminal.Row(row), std::string(19, 'w')) << row;
    EXPECT_EQ(terminal.Row(22), std::string(10, 'w'));
}

TEST(Terminal_Screen, MoreAppearsAfterAPageOfLinesWithoutInput) {
    struct Case {
        unsigned upper;
        int page;
    };
    // A page is the 24 rows less two and less the upper window: 22 lines without one, 17 with five
    // rows split off.
    for (const Case c : {Case{0, 22}, Case{5, 17}}) {
        Fake_Terminal terminal(80, 24);
        Terminal_Screen screen(terminal);
        screen.Start();
        screen.Split_Window(c.upper);
        // Stops one line short of a page, so the next line alone must bring the prompt.
        for (int i = 1; i < c.page; ++i)
            Put(screen, "line\n");
        EXPECT_EQ(terminal.mores, 0) << c.upper;
        Put(screen, "line\n");
        EXPECT_EQ(terminal.mores, 1) << c.upper;
        // The prompt is erased once a key was pressed.
        EXPECT_EQ(terminal.Row(23), "");
        // The count starts again after the key, so exactly one more page brings exactly one more
        // prompt.
        for (int i = 0; i < c.page; ++i)
            Put(screen, "line\n");
        EXPECT_EQ(terminal.mores, 2) << c.upper;
    }
}

TEST(Terminal_Screen, InputStartsANewPage) {
    Fake_Terminal terminal(80, 24);
    Terminal_Screen screen(terminal);
    screen.Start();
    for (int i = 0; i < 20; ++i)
        Put(screen, "line\n");
    std::array<char, 10> buffer{};
    // No keys are queued, so this returns at once. The 20 lines before and 21 after would pass the
    // 22-line page together; no prompt shows that input reset the count.
    screen.Read_Line(buffer);
    for (int i = 0; i < 21; ++i)
        Put(screen, "line\n");
    EXPECT_EQ(terminal.mores, 0);
}

TEST(Terminal_Screen, UpperWindowIsAtMostTheScreenLessTwoLines) {
    Fake_Terminal terminal(80, 24);
    Terminal_Screen screen(terminal);
    screen.Start();
    // Asks for 30 rows and gets 22, rows 1 to 22 below the status line. Of the 23 lines written,
    // "u23" falls outside and must not reach row 23.
    screen.Split_Window(30);
    screen.Set_Window(Window::UPPER);
    for (int i = 1; i <= 23; ++i)
        Put(screen, "u" + std::to_string(i) + "\n");
    // Characters stop at the last usable column.
    screen.Set_Window(Window::UPPER);
    Put(screen, std::string(100, 'x'));
    screen.Set_Window(Window::LOWER);
    EXPECT_EQ(terminal.Row(1), std::string(79, 'x'));
    EXPECT_EQ(terminal.Row(22), "u22");
    EXPECT_EQ(terminal.Row(23), "");
}

TEST(Terminal_Screen, AScrollRedrawsTheStatusLineAndTheUpperWindow) {
    Fake_Terminal terminal(40, 10);
    Terminal_Screen screen(terminal);
    screen.Start();
    screen.Show_Status("Hall", Status_Kind::SCORE_AND_MOVES, 1, 2);
    screen.Split_Window(2);
    screen.Set_Window(Window::UPPER);
    Put(screen, "top line");
    screen.Set_Window(Window::LOWER);
    // Twelve lines are more than the ten-row terminal can hold, which forces scrolling. The fake
    // moves rows 0 to 2 as well, so the checks on them pass only if they were drawn again.
    for (int i = 0; i < 12; ++i)
        Put(screen, "text " + std::to_string(i) + "\n");
    EXPECT_GT(terminal.scrolls, 0);
    EXPECT_EQ(terminal.Row(0), " Hall                Score: 1  Moves: 2");
    EXPECT_EQ(terminal.Reverse(0, 40), std::string(40, 'r'));
    EXPECT_EQ(terminal.Row(1), "top line");
    EXPECT_EQ(terminal.Row(2), "");
    EXPECT_EQ(terminal.Row(8), "text 11");
}

TEST(Terminal_Screen, StatusLineParts) {
    struct Case {
        std::string name;
        Status_Kind kind;
        int first;
        int second;
        std::string row;
    };
    // Each expected row is 40 characters, with the right part ending in one blank. Hours aren't
    // padded but minutes are, as in 9:05. The 25-letter name leaves 14 columns, too few for the 19
    // of "Score: 0  Moves: 0 ".
    const std::vector<Case> cases = {
        {"Hall", Status_Kind::HOURS_AND_MINUTES, 9, 5,
         " Hall" + std::string(24, ' ') + "Time: 9:05 "},
        {"Hall", Status_Kind::HOURS_AND_MINUTES, 12, 30,
         " Hall" + std::string(23, ' ') + "Time: 12:30 "},
        {"Hall", Status_Kind::SCORE_AND_MOVES, -3, 10,
         " Hall" + std::string(14, ' ') + "Score: -3  Moves: 10 "},
        // A name too long for the right part leaves it out entirely; the name is cut.
        {std::string(25, 'n'), Status_Kind::SCORE_AND_MOVES, 0, 0,
         " " + std::string(25, 'n') + std::string(14, ' ')},
        {std::string(50, 'n'), Status_Kind::SCORE_AND_MOVES, 0, 0, " " + std::string(39, 'n')},
    };
    for (const Case& c : cases) {
        Fake_Terminal terminal(40, 24);
        Terminal_Screen screen(terminal);
        screen.Start();
        screen.Show_Status(c.name, c.kind, c.first, c.second);
        EXPECT_EQ(terminal.Full_Row(0, 40), c.row);
    }
}

TEST(Terminal_Screen, ReadLineEchoesErasesAndKeepsToTheBuffer) {
    Fake_Terminal terminal(80, 24);
    Terminal_Screen screen(terminal);
    screen.Start();
    Put(screen, ">");
    // The first 8 finds nothing to erase, and 127 takes back the 'b'. The 'x' with a nonzero
    // second field and the two large codes are ignored. 'f' comes when the four characters are
    // full, so it is neither stored nor echoed.
    terminal.keys = {{8, 0},      {'a', 0},      {'b', 0}, {127, 0}, {'c', 0}, {'x', 4},
                     {0x1234, 0}, {0x110000, 0}, {'d', 0}, {'e', 0}, {'f', 0}, {13, 0}};
    std::array<char, 4> buffer{};
    EXPECT_EQ(screen.Read_Line(buffer), 4u);
    EXPECT_EQ(std::string(buffer.data(), 4), "acde");
    EXPECT_EQ(terminal.Row(22), ">acde");

    // 0x110009 erases as 8 and 127 do, harmlessly on an empty line, and 10 ends the line just as
    // 13 does.
    terminal.keys = {{0x110009, 0}, {'q', 0}, {0x110009, 0}, {10, 0}};
    EXPECT_EQ(screen.Read_Line(buffer), 0u);
    EXPECT_EQ(terminal.Row(22), "");
}

TEST(Terminal_Screen, FinishWritesWhatIsPendingAndGivesLineEditingBack) {
    Fake_Terminal terminal(80, 24);
    Terminal_Screen screen(terminal);
    screen.Start();
    Put(screen, "bye");
    // The word is still held back, since the screen can't know yet whether it fits the line.
    // Finish has to write it and end the line, which moves it to row 22.
    EXPECT_EQ(terminal.Row(23), "");
    screen.Sound_Effect(1);
    screen.Finish();
    EXPECT_EQ(terminal.Row(22), "bye");
    EXPECT_TRUE(terminal.line_editing);
    EXPECT_EQ(terminal.mores, 0);
}

TEST(Terminal_Screen, UnprintableCodesShowAsQuestionMarks) {
    Fake_Terminal terminal(80, 24);
    Terminal_Screen screen(terminal);
    screen.Start();
    // 65 and 126 are printable ASCII and pass through; 9, 200 and 1023 each still take one cell,
    // as a question mark.
    for (const std::uint16_t code : {65, 9, 200, 1023, 126})
        screen.Put_Character(code);
    screen.Put_Character(13);
    EXPECT_EQ(terminal.Row(22), "A???~");
}

TEST(Terminal_Screen, AStoryPlaysOnTheTerminal) {
    using namespace Vorn::Murlow_Tests;
    using SB = Story_Builder;
    SB b;
    b.One_Room({"look"});
    b.Op0(Op::PRINT).Text("Hello, adventurer.\n>");
    b.Read_Command();
    // Read_Command pushes 0 for a word that isn't in the dictionary, so a jump on zero leads to
    // "What?".
    b.Op1(Op::JZ, V(Stack));
    const std::uint32_t unknown = b.Branch_Forward(true);
    b.Op0(Op::PRINT).Text("You see a house.");
    b.Op0(Op::QUIT);
    b.Land(unknown);
    b.Op0(Op::PRINT).Text("What?");
    b.Op0(Op::QUIT);

    Fake_Terminal terminal(40, 10);
    // The mistyped 'x' is erased before 'k', so the story has to receive the corrected line. The
    // capital is echoed as typed, yet the word must still match "look".
    terminal.keys = {{'L', 0}, {'o', 0}, {'o', 0}, {'x', 0}, {8, 0}, {'k', 0}, {13, 0}};
    Terminal_Screen screen(terminal);
    auto machine = std::make_unique<Vorn::Z_Machine::Execution::Machine>();
    Vorn::Z_Machine::Execution::Start(*machine, b.Image(), 99);
    // Start comes before the story prints anything. Finish must follow Run, because the last
    // sentence has no line end and could otherwise remain pending.
    screen.Start();
    Vorn::Z_Machine::Execution::Run(*machine, screen);
    screen.Finish();

    // The name is that of object 1, which global 0 points to; the score is global 1, still 0, and
    // the moves are global 2, set to 1 by One_Room.
    EXPECT_EQ(terminal.Row(0), " West of House       Score: 0  Moves: 1");
    EXPECT_EQ(terminal.Row(6), "Hello, adventurer.");
    EXPECT_EQ(terminal.Row(7), ">Look");
    EXPECT_EQ(terminal.Row(8), "You see a house.");
    EXPECT_TRUE(terminal.line_editing);
}

} // namespace
