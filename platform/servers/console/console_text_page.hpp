// The VGA text page as the console module draws on it: 80 x 25 words (attribute * 256 +
// character), light grey on black, lines that wrap at the last column and scroll the page up at
// the last row. Every byte drawn comes from another process, so every byte has a defined look.
#pragma once

#include <cstdint>
#include <span>

namespace Vorn::Platform::Console {

class Text_Page {
  public:
    static constexpr int Columns = 80;
    static constexpr int Rows = 25;
    static constexpr std::size_t Cells = static_cast<std::size_t>(Columns) * Rows;
    static constexpr std::uint16_t Attribute = 0x07;
    static constexpr std::uint16_t Blank = Attribute << 8 | ' ';
    static constexpr int Tab_Width = 8;

    explicit Text_Page(std::span<std::uint16_t, Cells> words) : words_(words) {}

    // The cursor goes to the start of the row below the last one that shows anything (the boot
    // loader's text); the page scrolls up when that row is past the last.
    void Start_Below_Text();

    // A line feed starts the next row, a carriage return goes back to the row's start, a tab to
    // the next column that is a multiple of 8; bytes 32 to 126 show themselves; a byte that
    // starts a longer character (16#C0# and above) shows as '?' and the bytes that continue it
    // (16#80# to 16#BF#) show nothing; any other byte shows as '?'.
    void Draw(std::span<const std::uint8_t> bytes);

    int Column() const { return column_; }
    int Row() const { return row_; }
    // The cursor as the CRT controller counts it: row * 80 + column.
    std::uint16_t Cursor_Offset() const {
        return static_cast<std::uint16_t>(row_ * Columns + column_);
    }

  private:
    void New_Line();
    void Put(std::uint8_t character);

    std::span<std::uint16_t, Cells> words_;
    int column_ = 0;
    int row_ = 0;
};

} // namespace Vorn::Platform::Console
