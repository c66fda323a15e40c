// Oskel.Screen: the grids' display hooks on the text buffer and the take-over of the boot's
// screen.
#include "programs/oskel/oskel_screen.hpp"

#include <algorithm>
#include <cstring>

#include "library/kernel/errors.hpp"

namespace Vorn::Oskel::Screen {

// Skipping the first 80 words keeps row 0 out of reach of drawing, clearing and scrolling. Index 0
// here is word 80 of the buffer.
std::span<std::uint16_t, Console_Words> Vga_Display::Console_Area() {
    return hardware_->Words().subspan<Columns, Console_Words>();
}

void Vga_Display::Draw_Cell(int column, int row, std::uint8_t character,
                            Text_Console::Attributes attributes) {
    const long offset = long{row} * Columns + column;
    // Only the combined offset has an upper limit, not the column: column 80 of row 0 is offset
    // 80, the first cell of row 1.
    if (column < 0 || row < 0 || offset >= static_cast<long>(Console_Words))
        throw Index_Error("Oskel.Screen.Draw_Cell: a cell outside the text buffer");
    // The attribute goes in the high byte: a plain 'A' (0x41) is stored as 0x0741.
    Console_Area()[static_cast<std::size_t>(offset)] =
        static_cast<std::uint16_t>(Attribute_Of(attributes) << 8 | character);
}

void Vga_Display::Clear_Display() {
    const auto area = Console_Area();
    std::fill(area.begin(), area.end(), Blank_Word);
}

void Vga_Display::Scroll_Display(int lines) {
    if (lines <= 0)
        throw Range_Error("Oskel.Screen.Scroll_Display: lines must be positive");
    const auto area = Console_Area();
    // Must come before the subtraction below, where a negative Rows - lines would turn into a huge
    // unsigned count.
    if (lines >= Rows) {
        std::fill(area.begin(), area.end(), Blank_Word);
        return;
    }
    const std::size_t moved = static_cast<std::size_t>(Rows - lines) * Columns;
    const std::size_t shift = static_cast<std::size_t>(lines) * Columns;
    // Source and target overlap, hence memmove. With lines = 1, 1840 words move down by 80 indexes
    // and the last 80 are blanked.
    std::memmove(area.data(), area.data() + shift, moved * sizeof(std::uint16_t));
    std::fill(area.begin() + static_cast<std::ptrdiff_t>(moved), area.end(), Blank_Word);
}

void Vga_Display::Show_Cursor(int column, int row) {
    // The added row accounts for row 0: cell (0, 0) is position 80 and cell (79, 23) is 1999.
    // Clamping before the cast keeps a large position from wrapping round to a small one.
    const long position = (long{row} + 1) * Columns + column;
    hardware_->Place_Cursor(static_cast<std::uint16_t>(std::clamp(position, 0L, 0xFFFFL)));
}

// The display keeps a pointer to the hardware and the screen a reference, so the hardware must
// outlive both.
Vga_Screen::Vga_Screen(Text_Hardware& hardware, Mirror_Function mirror)
    : hardware_(hardware), grids_(Vga_Display(&hardware), Mirror{mirror}) {}

void Vga_Screen::Map_Text_Buffer() {
    hardware_.Map();
}

void Vga_Screen::Remap() {
    // Mapping comes first because redrawing needs the buffer addressable.
    Map_Text_Buffer();
    grids_.Redraw();
}

void Vga_Screen::Initialize() {
    grids_.Initialize(Columns, Rows);
    const auto words = hardware_.Words();
    for (int row = 0; row < Rows; ++row)
        for (int column = 0; column < Columns; ++column)
            grids_.Set_Character(
                column, row,
                static_cast<std::uint8_t>(
                    words[static_cast<std::size_t>((row + 1) * Columns + column)]));
    const int position = hardware_.Read_Cursor();
    // Position 1999 becomes column 79, row 23. A position in row 0 or past the buffer takes the
    // other branch.
    if (position >= Columns && position < static_cast<int>(Buffer_Words))
        grids_.Move_Cursor(std::min(position % Columns, Columns - 1),
                           std::min(position / Columns - 1, Rows - 1));
    else
        grids_.Move_Cursor(0, Rows - 1);
    // Set last, so a take-over ended by an exception is tried again on the next call.
    initialized_ = true;
}

void Vga_Screen::Put(std::string_view text) {
    Initialize_If_Needed();
    grids_.Put(text);
}

void Vga_Screen::Put_To(Grid grid, std::string_view text) {
    Initialize_If_Needed();
    grids_.Put(grid, text);
    grids_.Mirror().Put(text);
}

void Vga_Screen::Apply(Grid grid, const Text_Console::Screen_Operation& operation) {
    Initialize_If_Needed();
    grids_.Apply(grid, operation);
}

void Vga_Screen::Show_Lock(bool shown) {
    Initialize_If_Needed();
    grids_.Show_Lock(shown);
}

} // namespace Vorn::Oskel::Screen
