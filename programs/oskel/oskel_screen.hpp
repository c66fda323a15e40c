// Oskel.Screen: the console screen of the VGA console, the text console's two grids over the
// PC's colour text buffer. Cells are written as character and attribute words straight into the
// buffer, scrolling moves those words, and the hardware cursor is placed through the CRT
// controller's cursor registers. The console uses rows 1 to 24 of the 25-row buffer; row 0 is
// never written. When it starts it takes over the text and the cursor the boot left behind.
//
// The hardware is reached through Text_Hardware, so that the screen's rules can be checked
// against a buffer in memory; Vorn::Oskel::Vga gives the real one (the device page, the CRT
// ports).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "library/console/text_console.hpp"
#include "library/console/text_console_screens.hpp"

namespace Vorn::Oskel::Screen {

constexpr int Columns = 80;
constexpr int Rows = 24;        // the console's rows: rows 1 to 24 of the buffer
constexpr int Buffer_Rows = 25; // the text buffer's rows
constexpr std::size_t Buffer_Words = Columns * Buffer_Rows;
constexpr std::size_t Console_Words = Columns * Rows;
constexpr std::uintptr_t Text_Buffer_Address = 0xB8000;
constexpr std::uint16_t Blank_Word = 0x0720; // a space, light grey on black
// CRT controller registers holding the cursor position's high and low byte.
constexpr std::uint8_t Cursor_High_Register = 14;
constexpr std::uint8_t Cursor_Low_Register = 15;

// The attribute byte of the cell flags: light grey, white, reversed, white on grey.
constexpr std::uint8_t Attribute_Of(Text_Console::Attributes attributes) {
    if (attributes.Reverse)
        return attributes.Bold ? 0x7F : 0x70;
    return attributes.Bold ? 0x0F : 0x07;
}

// What the screen needs of the PC.
class Text_Hardware {
  public:
    virtual ~Text_Hardware() = default;
    // Makes the text buffer addressable.
    virtual void Map() = 0;
    // The 80 x 25 words of the text buffer, row after row.
    virtual std::span<std::uint16_t, Buffer_Words> Words() = 0;
    // The cursor position in words from the buffer's start, as registers 14 and 15 hold it.
    virtual std::uint16_t Read_Cursor() = 0;
    virtual void Place_Cursor(std::uint16_t position) = 0;
};

// The display hooks of the grids on the text buffer.
class Vga_Display {
  public:
    Vga_Display() = default;
    explicit Vga_Display(Text_Hardware* hardware) : hardware_(hardware) {}

    // The word of console cell (column, row); an offset outside rows 1 to 24 is an index error.
    void Draw_Cell(int column, int row, std::uint8_t character,
                   Text_Console::Attributes attributes);
    // Rows 1 to 24 blank.
    void Clear_Display();
    // Console rows lines to 23 move up by lines, the rows that come free are blanked; lines
    // must be positive.
    void Scroll_Display(int lines);
    // Registers 14 and 15 := (row + 1) * 80 + column, at most 16#FFFF#.
    void Show_Cursor(int column, int row);
    // The text buffer is the screen: nothing to do.
    void Flush() {}

  private:
    std::span<std::uint16_t, Console_Words> Console_Area();

    Text_Hardware* hardware_ = nullptr;
};

// Where text written to the shown grid is copied: the serial mirror in the console.
using Mirror_Function = void (*)(std::string_view text);

struct Mirror {
    Mirror_Function Put_Text = nullptr;
    void Put(std::string_view text) {
        if (Put_Text != nullptr)
            Put_Text(text);
    }
};

using Grids = Text_Console::Screens<Columns, Rows, Rows, Vga_Display, Mirror>;
using Text_Console::Grid;

class Vga_Screen {
  public:
    Vga_Screen(Text_Hardware& hardware, Mirror_Function mirror);
    Vga_Screen(const Vga_Screen&) = delete;
    Vga_Screen& operator=(const Vga_Screen&) = delete;

    // Makes the text buffer addressable.
    void Map_Text_Buffer();
    // Maps it again and redraws the shown grid (after a restart).
    void Remap();
    // Takes over the screen: the characters of rows 1 to 24 (without their colours) and the
    // cursor, which goes to the bottom left cell when it lies outside rows 1 to 24. Nothing is
    // written: the screen already shows what the grid now holds.
    void Initialize();
    bool Initialized() const { return initialized_; }

    // Each takes the screen over first if that is not done yet.
    // The text into the shown grid, then to the mirror.
    void Put(std::string_view text);
    // The text into the chosen grid (drawn only while it is shown), then to the mirror.
    void Put_To(Grid grid, std::string_view text);
    void Apply(Grid grid, const Text_Console::Screen_Operation& operation);
    void Show_Lock(bool shown);

    const Grids& Screens() const { return grids_; }

  private:
    void Initialize_If_Needed() {
        if (!initialized_)
            Initialize();
    }

    Text_Hardware& hardware_;
    Grids grids_;
    bool initialized_ = false;
};

} // namespace Vorn::Oskel::Screen
