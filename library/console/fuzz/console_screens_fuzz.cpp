// Fuzzes the console screen and its two cell grids with arbitrary bytes: texts, screen
// operations of any kind and value, resizes, lock switches and cell stores. The display hooks
// check that nothing is drawn outside the shown grid, and after every step the cursor must lie
// inside its grid and every cell outside the current size must be blank.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "library/console/text_console_screens.hpp"
#include "library/kernel/errors.hpp"

namespace {

// Limits of the screen type and also the size given at the start of each input. Lock_Rows is
// smaller than Rows so that both sides of the minimum in the last check matter: 3 session rows
// call for 3 lock rows, 8 call for 4.
constexpr int Columns = 16, Rows = 8, Lock_Rows = 4;

// Aborting makes the fuzzer report the input, and the catch clauses in the main loop cannot
// swallow it.
void Require(bool condition) {
    if (!condition)
        std::abort();
}

// The checks need the screen type, which needs this type complete: declared here, defined
// below.
struct Checking_Display {
    // Both checks are static and find the screen through Current, as the hooks are given no
    // reference to it.
    static void Inside(int column, int row);
    static void Lines(int lines);
    void Draw_Cell(int column, int row, std::uint8_t, Vorn::Text_Console::Attributes) {
        Inside(column, row);
    }
    void Clear_Display() {}
    void Scroll_Display(int lines) { Lines(lines); }
    void Show_Cursor(int column, int row) { Inside(column, row); }
    void Flush() {}
};

struct Null_Mirror {
    void Put(std::string_view) {}
};

using Screen = Vorn::Text_Console::Screens<Columns, Rows, Lock_Rows, Checking_Display, Null_Mirror>;
// Must be set before any method is called on the screen, because the hooks dereference it without
// a null test.
const Screen* Current = nullptr;

void Checking_Display::Inside(int column, int row) {
    // Asked anew on each call, since Show_Lock changes which grid is shown. The limits are that
    // grid's current size, not the template's maximum.
    const Vorn::Text_Console::Grid grid = Current->Shown_Grid();
    Require(column >= 0 && row >= 0);
    Require(column < Current->Columns(grid) && row < Current->Rows(grid));
}

void Checking_Display::Lines(int lines) {
    // A scroll by the full height is allowed; one by zero or fewer lines is not.
    Require(lines >= 1 && lines <= Current->Rows(Current->Shown_Grid()));
}

template <typename Grid> void Check(const Grid& grid) {
    Require(grid.Cursor_Column() >= 0 && grid.Cursor_Column() < grid.Columns());
    Require(grid.Cursor_Row() >= 0 && grid.Cursor_Row() < grid.Rows());
    // A pending wrap makes sense only with the cursor in the last column, so the flag must not
    // outlive a cursor move or a resize that takes it elsewhere.
    Require(!grid.Wrap_Pending() || grid.Cursor_Column() == grid.Columns() - 1);
    // Runs over the maximum size, not the current one, so that a character left behind when the
    // grid shrank is found. The bounds come from the grid's own type, which lets one template
    // serve both grids.
    for (int row = 0; row < Grid::Max_Rows; ++row)
        for (int column = 0; column < Grid::Max_Columns; ++column)
            if (row >= grid.Rows() || column >= grid.Columns())
                Require(grid.At(column, row) == Vorn::Text_Console::Blank_Cell);
}

// Reads the fuzzer's bytes in order without owning them. Past the end Byte gives 0, so a command
// cut short still gets all its operands.
class Input {
  public:
    Input(const std::uint8_t* data, std::size_t size) : Data_(data), Size_(size) {}
    bool More() const { return Position_ < Size_; }
    std::uint8_t Byte() { return More() ? Data_[Position_++] : 0; }
    std::int32_t Word() {
        std::uint32_t w = 0;
        for (int i = 0; i < 4; ++i)
            w = w << 8 | Byte();
        return static_cast<std::int32_t>(w);
    }
    // A small or an extreme value, to reach clamping and limits.
    std::int32_t Value() {
        const std::uint8_t b = Byte();
        // Bytes 0 to 127 give -20 to 107, around and beyond the grid's limits. With bit 7 set, the
        // other bits are dropped and the next four bytes form the value.
        return (b & 0x80) != 0 ? Word() : static_cast<std::int32_t>(b) - 20;
    }
    std::string_view Text() {
        const std::size_t n = std::min<std::size_t>(Byte(), Size_ - Position_);
        const std::string_view text(reinterpret_cast<const char*>(Data_ + Position_), n);
        Position_ += n;
        return text;
    }

  private:
    const std::uint8_t* Data_;
    std::size_t Size_;
    std::size_t Position_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One screen serves all inputs, so what an input leaves behind is met by the next. Hence the
    // lock is switched off and the size set again before any command runs.
    static Screen* screen = new Screen();
    Current = screen;
    screen->Show_Lock(false);
    screen->Initialize(Columns, Rows);
    Input in(data, size);
    while (in.More()) {
        // The low four bits choose the operation and bit 7 the grid, which only operations 1 and 2
        // use: 0x81 puts text into the lock grid. Values 8 to 15 change nothing, but the checks
        // still run.
        const std::uint8_t command = in.Byte();
        const auto grid = (command & 0x80) != 0 ? Vorn::Text_Console::Grid::Lock
                                                : Vorn::Text_Console::Grid::Session;
        try {
            switch (command & 0x0F) {
            case 0:
                screen->Put(in.Text());
                break;
            case 1:
                screen->Put(grid, in.Text());
                break;
            case 2: {
                Vorn::Text_Console::Screen_Operation operation;
                operation.Kind = static_cast<Vorn::Text_Console::Operation_Kind>(in.Byte() % 7);
                operation.Column = in.Value();
                operation.Row = in.Value();
                operation.Lines = in.Value();
                operation.Attributes = {(in.Byte() & 1) != 0, (in.Byte() & 1) != 0};
                screen->Apply(grid, operation);
                break;
            }
            case 3: {
                // Named variables fix the order in which the bytes are read. As arguments of one
                // call they could be read in either order, and a saved input would mean different
                // things under different compilers.
                const std::int32_t columns = in.Value(), rows = in.Value();
                screen->Resize(columns, rows);
                break;
            }
            case 4:
                screen->Show_Lock((in.Byte() & 1) != 0);
                break;
            case 5: {
                const std::int32_t column = in.Value(), row = in.Value();
                screen->Set_Character(column, row, in.Byte());
                break;
            }
            case 6: {
                const std::int32_t column = in.Value(), row = in.Value();
                screen->Move_Cursor(column, row);
                break;
            }
            case 7:
                screen->Redraw();
                break;
            default:
                break;
            }
        } catch (const Vorn::Range_Error&) {
        } catch (const Vorn::Invalid_Data_Error&) {
        } catch (const Vorn::Program_Error&) {
        }
        // Reached after a caught error too, so a refused operation must also leave valid grids.
        // Both are checked whichever was addressed, to notice a change that spills into the other.
        Check(screen->Session());
        Check(screen->Lock());
        Require(screen->Columns(Vorn::Text_Console::Grid::Lock) == screen->Columns());
        Require(screen->Rows(Vorn::Text_Console::Grid::Lock) ==
                std::min(screen->Rows(Vorn::Text_Console::Grid::Session), Lock_Rows));
    }
    return 0;
}
