// The cell grid behind every console screen: a fixed array of character cells with a cursor,
// a pending wrap and the current attributes, and the rules by which text, control characters
// and screen operations change it. The grid never touches a display: every visible effect
// goes through the five hooks of its Hooks type, in a fixed order.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

#include "library/console/text_console.hpp"

namespace Vorn::Text_Console {

// What a grid needs of its display.
template <typename H>
concept Display_Hooks = requires(H h, int column, int row, std::uint8_t character,
                                 Attributes attributes, int lines) {
    h.Draw_Cell(column, row, character, attributes); // show one cell
    h.Clear_Display();                               // blank the grid's display area
    h.Scroll_Display(lines);                         // move the text rows up, blank the rest
    h.Show_Cursor(column, row);                      // show the cursor there (only there)
    h.Flush();                                       // make what was drawn visible
};

template <int Max_Columns_, int Max_Rows_, Display_Hooks Hooks> class Cells {
    static_assert(Max_Columns_ > 0 && Max_Rows_ > 0);

  public:
    static constexpr int Max_Columns = Max_Columns_;
    static constexpr int Max_Rows = Max_Rows_;

    Cells() = default;
    explicit Cells(Hooks hooks) : Hooks_(std::move(hooks)) {}
    // Hooks often point back at the grid's owner, and the array is large: grids stay put.
    Cells(const Cells&) = delete;
    Cells& operator=(const Cells&) = delete;

    // Sets the size and blanks everything; the attributes stay. No hook is called.
    void Initialize(int columns, int rows) {
        Check_Size(columns, rows);
        Blank_All();
        Columns_ = columns;
        Rows_ = rows;
        Cursor_Column_ = 0;
        Cursor_Row_ = 0;
        Wrap_Pending_ = false;
    }

    // Changes the size keeping the rows that end at the cursor row. No hook is called: the
    // owner redraws.
    void Resize(int new_columns, int new_rows) {
        Check_Size(new_columns, new_rows);
        const int first_kept = Cursor_Row_ < new_rows ? 0 : Cursor_Row_ - new_rows + 1;
        // Row i takes row first_kept + i, which is never above it, so copying top down in
        // place reads every source before it is overwritten.
        for (int i = 0; i < Max_Rows; ++i) {
            for (int j = 0; j < Max_Columns; ++j) {
                const bool kept =
                    i < new_rows && j < new_columns && first_kept + i < Rows_ && j < Columns_;
                Cells_[i][j] = kept ? Cells_[first_kept + i][j] : Blank_Cell;
            }
        }
        Columns_ = new_columns;
        Rows_ = new_rows;
        Cursor_Row_ -= first_kept;
        Wrap_Pending_ = false;
        Cursor_Column_ = std::min(Cursor_Column_, new_columns - 1);
    }

    int Columns() const { return Columns_; }
    int Rows() const { return Rows_; }

    // Writes text byte by byte: line feed, backspace, tab and carriage return act, the
    // printable bytes 32 to 126 and 128 to 255 are stored, every other byte is dropped (escape
    // sequences are not interpreted). Ends with the cursor update, even for an empty text.
    void Put(std::string_view text) {
        for (const char c : text)
            Put_Byte(static_cast<std::uint8_t>(c));
        Cursor_Update();
    }

    void Apply(const Screen_Operation& operation) {
        switch (operation.Kind) {
        case Operation_Kind::Move_Cursor:
            Move_Cursor(operation.Column, operation.Row);
            return;
        case Operation_Kind::Clear:
            Blank_All();
            Hooks_.Clear_Display();
            Cursor_Column_ = 0;
            Cursor_Row_ = 0;
            Wrap_Pending_ = false;
            Cursor_Update();
            return;
        case Operation_Kind::Clear_To_End_Of_Line:
            for (int j = Cursor_Column_; j < Columns_; ++j) {
                Cells_[Cursor_Row_][j] = Blank_Cell;
                Hooks_.Draw_Cell(j, Cursor_Row_, Blank_Cell.Character, Attributes{});
            }
            Cursor_Update();
            return;
        case Operation_Kind::Scroll:
            Scroll(operation.Lines);
            return;
        case Operation_Kind::Set_Attributes:
            Current_Attributes_ = operation.Attributes;
            return;
        }
        Fail_Operation_Kind(static_cast<std::uint8_t>(operation.Kind));
    }

    // Moves the cursor (clamped to the grid) and shows it.
    void Move_Cursor(int column, int row) {
        Set_Position(column, row);
        Cursor_Update();
    }

    // Moves the cursor (clamped to the grid) without any hook.
    void Set_Position(int column, int row) {
        if (column < 0 || row < 0)
            Fail_Negative_Position();
        Cursor_Column_ = std::min(column, Columns_ - 1);
        Cursor_Row_ = std::min(row, Rows_ - 1);
        Wrap_Pending_ = false;
    }

    void Set_Attributes(Attributes attributes) { Current_Attributes_ = attributes; }

    // Stores a plain character in a cell of the current size; anything outside is ignored.
    void Set_Character(int column, int row, std::uint8_t character) {
        if (column < 0 || row < 0)
            Fail_Negative_Position();
        if (column < Columns_ && row < Rows_)
            Cells_[row][column] = Cell{character, false, false};
    }

    // Draws every cell of the current size, row by row, then shows the cursor and flushes.
    void Redraw() {
        for (int i = 0; i < Rows_; ++i)
            for (int j = 0; j < Columns_; ++j)
                Draw(j, i);
        Cursor_Update();
    }

    int Cursor_Column() const { return Cursor_Column_; }
    int Cursor_Row() const { return Cursor_Row_; }
    bool Wrap_Pending() const { return Wrap_Pending_; }
    Attributes Current_Attributes() const { return Current_Attributes_; }

    // A cell of the storage; precondition 0 <= column < Max_Columns, 0 <= row < Max_Rows.
    const Cell& At(int column, int row) const { return Cells_.at(row).at(column); }

    Hooks& Display() { return Hooks_; }
    const Hooks& Display() const { return Hooks_; }

  private:
    static void Check_Size(int columns, int rows) {
        if (columns < 1 || columns > Max_Columns || rows < 1 || rows > Max_Rows)
            Fail_Size("Text_Console.Cells");
    }

    void Blank_All() {
        for (auto& row : Cells_)
            row.fill(Blank_Cell);
    }

    void Draw(int column, int row) {
        const Cell& cell = Cells_[row][column];
        Hooks_.Draw_Cell(column, row, cell.Character, Attributes{cell.Bold, cell.Reverse});
    }

    void Cursor_Update() {
        Hooks_.Show_Cursor(Cursor_Column_, Cursor_Row_);
        Hooks_.Flush();
    }

    void Put_Byte(std::uint8_t byte) {
        switch (byte) {
        case 10:
            New_Line();
            return;
        case 8:
            Back_Space();
            return;
        case 9:
            if (Wrap_Pending_)
                New_Line();
            Cursor_Column_ = Cursor_Column_ / 8 * 8 + 8;
            if (Cursor_Column_ >= Columns_)
                New_Line();
            return;
        case 13:
            Cursor_Column_ = 0;
            Wrap_Pending_ = false;
            return;
        default:
            break;
        }
        if (byte < 32 || byte == 127)
            return;
        if (Wrap_Pending_)
            New_Line();
        Cells_[Cursor_Row_][Cursor_Column_] =
            Cell{byte, Current_Attributes_.Bold, Current_Attributes_.Reverse};
        Draw(Cursor_Column_, Cursor_Row_);
        if (Cursor_Column_ == Columns_ - 1)
            Wrap_Pending_ = true;
        else
            ++Cursor_Column_;
    }

    void Back_Space() {
        if (Wrap_Pending_) {
            Wrap_Pending_ = false;
            return;
        }
        if (Cursor_Column_ > 0) {
            --Cursor_Column_;
        } else if (Cursor_Row_ > 0) {
            --Cursor_Row_;
            Cursor_Column_ = Columns_ - 1;
        }
    }

    void New_Line() {
        Cursor_Column_ = 0;
        Wrap_Pending_ = false;
        const int row = Cursor_Row_ + 1;
        if (row < Rows_) {
            Cursor_Row_ = row;
            return;
        }
        const int shift = row - Rows_ + 1;
        Move_Rows_Up(shift);
        Cursor_Row_ = Rows_ - 1;
        Hooks_.Scroll_Display(shift);
    }

    // Row t takes row t + lines of the current size; the rows that come free are blank.
    void Move_Rows_Up(int lines) {
        for (int t = 0; t < Rows_; ++t) {
            if (t + lines < Rows_)
                std::copy_n(Cells_[t + lines].begin(), Columns_, Cells_[t].begin());
            else
                std::fill_n(Cells_[t].begin(), Columns_, Blank_Cell);
        }
    }

    void Scroll(std::int32_t lines) {
        if (lines == 0)
            return;
        if (lines > 0) {
            const int n = std::min<std::int32_t>(lines, Rows_);
            Move_Rows_Up(n);
            Hooks_.Scroll_Display(n);
            Cursor_Update();
            return;
        }
        // Widened before negation: the most negative word has no positive counterpart.
        const int n = static_cast<int>(std::min<std::int64_t>(-std::int64_t{lines}, Rows_));
        for (int t = Rows_ - 1; t >= 0; --t) {
            if (t >= n)
                std::copy_n(Cells_[t - n].begin(), Columns_, Cells_[t].begin());
            else
                std::fill_n(Cells_[t].begin(), Columns_, Blank_Cell);
        }
        Redraw();
    }

    std::array<std::array<Cell, Max_Columns>, Max_Rows> Cells_{};
    int Columns_ = Max_Columns;
    int Rows_ = Max_Rows;
    int Cursor_Column_ = 0;
    int Cursor_Row_ = 0;
    bool Wrap_Pending_ = false;
    Attributes Current_Attributes_{};
    Hooks Hooks_{};
};

} // namespace Vorn::Text_Console
