// The types every text console shares: cell attributes, the cell, and the screen operations a
// terminal client sends (cursor moves, clears, scrolls, attribute changes).
#pragma once

#include <cstdint>

namespace Vorn::Text_Console {

// The two attribute flags, one byte each, in this order.
struct Attributes {
    bool Bold = false;
    bool Reverse = false;

    friend bool operator==(const Attributes&, const Attributes&) = default;
};
static_assert(sizeof(Attributes) == 2);

// One character cell: the 8-bit character as written, then the attributes.
struct Cell {
    std::uint8_t Character = ' ';
    bool Bold = false;
    bool Reverse = false;

    friend bool operator==(const Cell&, const Cell&) = default;
};
static_assert(sizeof(Cell) == 3);

inline constexpr Cell Blank_Cell{};

enum class Operation_Kind : std::uint8_t {
    Move_Cursor = 0,
    Clear = 1,
    Clear_To_End_Of_Line = 2,
    Scroll = 3,
    Set_Attributes = 4,
};
inline constexpr int Last_Operation_Kind = 4;

// One screen operation. Only the fields of its kind mean anything: Column and Row for
// Move_Cursor, Lines for Scroll (positive moves text up), Attributes for Set_Attributes.
// Column and Row are naturals held as signed words so that a negative value read from a peer
// is caught by the grid instead of wrapping into a huge one.
struct Screen_Operation {
    Operation_Kind Kind = Operation_Kind::Clear;
    std::int32_t Column = 0;
    std::int32_t Row = 0;
    std::int32_t Lines = 0;
    Text_Console::Attributes Attributes{};

    static Screen_Operation Move_Cursor(std::int32_t column, std::int32_t row) {
        return {Operation_Kind::Move_Cursor, column, row, 0, {}};
    }
    static Screen_Operation Clear() { return {Operation_Kind::Clear, 0, 0, 0, {}}; }
    static Screen_Operation Clear_To_End_Of_Line() {
        return {Operation_Kind::Clear_To_End_Of_Line, 0, 0, 0, {}};
    }
    static Screen_Operation Scroll(std::int32_t lines) {
        return {Operation_Kind::Scroll, 0, 0, lines, {}};
    }
    static Screen_Operation Set_Attributes(Text_Console::Attributes attributes) {
        return {Operation_Kind::Set_Attributes, 0, 0, 0, attributes};
    }
};

// The failures the grids raise, kept out of line so the templates stay small.
[[noreturn]] void Fail_Size(const char* unit);
[[noreturn]] void Fail_Negative_Position();
[[noreturn]] void Fail_Operation_Kind(std::uint8_t kind);

} // namespace Vorn::Text_Console
