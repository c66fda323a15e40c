// Test helpers for the console grids: display hooks that record every call as a short line,
// and a reader that turns grid rows into strings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "library/console/text_console.hpp"

namespace Vorn::Console_Test {

// "D c r x" for Draw_Cell (x the character, followed by "+b" / "+r" for the attributes),
// "C" Clear_Display, "S n" Scroll_Display, "K c r" Show_Cursor, "F" Flush.
struct Recording_Display {
    std::vector<std::string>* Log = nullptr;

    void Draw_Cell(int column, int row, std::uint8_t character, Text_Console::Attributes a) {
        std::string line = "D " + std::to_string(column) + " " + std::to_string(row) + " ";
        line += static_cast<char>(character);
        if (a.Bold)
            line += "+b";
        if (a.Reverse)
            line += "+r";
        Log->push_back(line);
    }
    void Clear_Display() { Log->push_back("C"); }
    void Scroll_Display(int lines) { Log->push_back("S " + std::to_string(lines)); }
    void Show_Cursor(int column, int row) {
        Log->push_back("K " + std::to_string(column) + " " + std::to_string(row));
    }
    void Flush() { Log->push_back("F"); }
};

// Row `row` of a grid over its current width, characters only.
template <typename Grid> std::string Row_Text(const Grid& grid, int row) {
    std::string text;
    for (int column = 0; column < grid.Columns(); ++column)
        text += static_cast<char>(grid.At(column, row).Character);
    return text;
}

template <typename Grid> std::vector<std::string> Rows_Text(const Grid& grid) {
    std::vector<std::string> rows;
    for (int row = 0; row < grid.Rows(); ++row)
        rows.push_back(Row_Text(grid, row));
    return rows;
}

} // namespace Vorn::Console_Test
