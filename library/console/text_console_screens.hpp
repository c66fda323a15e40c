// A console screen: the session grid and the lock grid over one display. Exactly one grid is
// shown; the hooks of each grid reach the display only while that grid is shown, so a hidden
// grid keeps its text model up to date without drawing anything. Text written to the shown
// grid is also handed to the serial mirror.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>

#include "library/console/text_console.hpp"
#include "library/console/text_console_cells.hpp"

namespace Vorn::Text_Console {

// Where text written to the shown grid is copied (the serial line in the consoles).
template <typename M>
concept Text_Mirror = requires(M m, std::string_view text) {
    m.Put(text);
};

enum class Grid : std::uint8_t { Session, Lock };

template <int Max_Columns, int Max_Rows, int Max_Lock_Rows, Display_Hooks Display_Type,
          Text_Mirror Mirror_Type>
class Screens {
    // The hooks of one grid: forwarded to the display while that grid is shown.
    class Gate {
      public:
        Gate() = default;
        Gate(Screens* owner, Grid grid) : Owner_(owner), Grid_(grid) {}

        void Draw_Cell(int column, int row, std::uint8_t character, Attributes attributes) {
            if (Shown())
                Owner_->Display_.Draw_Cell(column, row, character, attributes);
        }
        void Clear_Display() {
            if (Shown())
                Owner_->Display_.Clear_Display();
        }
        void Scroll_Display(int lines) {
            if (Shown())
                Owner_->Display_.Scroll_Display(lines);
        }
        void Show_Cursor(int column, int row) {
            if (Shown())
                Owner_->Display_.Show_Cursor(column, row);
        }
        void Flush() {
            if (Shown())
                Owner_->Display_.Flush();
        }

      private:
        bool Shown() const { return Owner_ != nullptr && Owner_->Shown_Grid() == Grid_; }

        Screens* Owner_ = nullptr;
        Grid Grid_ = Grid::Session;
    };

  public:
    using Session_Cells = Cells<Max_Columns, Max_Rows, Gate>;
    using Lock_Cells = Cells<Max_Columns, Max_Lock_Rows, Gate>;

    explicit Screens(Display_Type display = {}, Mirror_Type mirror = {})
        : Display_(std::move(display)), Mirror_(std::move(mirror)),
          Session_(Gate(this, Grid::Session)), Lock_(Gate(this, Grid::Lock)) {}
    Screens(const Screens&) = delete;
    Screens& operator=(const Screens&) = delete;

    // Both grids get the columns; the lock grid at most Max_Lock_Rows rows. No display hook.
    void Initialize(int columns, int rows) {
        Check_Size(columns, rows);
        Session_.Initialize(columns, rows);
        Lock_.Initialize(columns, std::min(rows, Max_Lock_Rows));
    }

    // As Initialize, keeping text; the owner redraws.
    void Resize(int columns, int rows) {
        Check_Size(columns, rows);
        Session_.Resize(columns, rows);
        Lock_.Resize(columns, std::min(rows, Max_Lock_Rows));
    }

    int Columns() const { return Session_.Columns(); }
    int Columns(Grid grid) const {
        return grid == Grid::Lock ? Lock_.Columns() : Session_.Columns();
    }
    int Rows(Grid grid) const { return grid == Grid::Lock ? Lock_.Rows() : Session_.Rows(); }

    // Writes into the grid shown now, then mirrors the same text.
    void Put(std::string_view text) {
        Put(Shown_Grid(), text);
        Mirror_.Put(text);
    }

    // Writes into the chosen grid; never mirrored.
    void Put(Grid grid, std::string_view text) {
        if (grid == Grid::Lock)
            Lock_.Put(text);
        else
            Session_.Put(text);
    }

    void Apply(Grid grid, const Screen_Operation& operation) {
        if (grid == Grid::Lock)
            Lock_.Apply(operation);
        else
            Session_.Apply(operation);
    }
    void Apply(const Screen_Operation& operation) { Apply(Shown_Grid(), operation); }

    // Shows the lock grid, always empty, or the session grid, drawn again in full. Repeats the
    // same steps when the grid asked for is already shown.
    void Show_Lock(bool shown) {
        Lock_Shown_ = shown;
        if (shown) {
            // A clear of the lock grid, now shown: blank cells, Clear_Display, cursor home,
            // Show_Cursor (0, 0), Flush.
            Lock_.Apply(Screen_Operation::Clear());
            return;
        }
        Display_.Clear_Display();
        Session_.Redraw();
    }

    bool Lock_Shown() const { return Lock_Shown_; }
    Grid Shown_Grid() const { return Lock_Shown_ ? Grid::Lock : Grid::Session; }

    void Redraw() {
        if (Lock_Shown_)
            Lock_.Redraw();
        else
            Session_.Redraw();
    }

    // The session grid's cursor and cells without any display effect (taking over a screen).
    void Move_Cursor(int column, int row) { Session_.Set_Position(column, row); }
    void Set_Character(int column, int row, std::uint8_t character) {
        Session_.Set_Character(column, row, character);
    }

    const Session_Cells& Session() const { return Session_; }
    const Lock_Cells& Lock() const { return Lock_; }
    Display_Type& Display() { return Display_; }
    const Display_Type& Display() const { return Display_; }
    Mirror_Type& Mirror() { return Mirror_; }

  private:
    static void Check_Size(int columns, int rows) {
        if (columns < 1 || columns > Max_Columns || rows < 1 || rows > Max_Rows)
            Fail_Size("Text_Console.Screens");
    }

    Display_Type Display_;
    Mirror_Type Mirror_;
    bool Lock_Shown_ = false;
    Session_Cells Session_;
    Lock_Cells Lock_;
};

} // namespace Vorn::Text_Console
