// What a Vorn terminal's operations write to a Linux terminal's output: ANSI sequences on a
// terminal, or, on a pipe or a file, plain lines that keep what the screen shows readable as a
// transcript.
//
// A Vorn terminal's Write takes 8-bit character codes (Latin-1, as the consoles' cells hold
// them); both outputs give them as UTF-8. Control characters other than line feed, carriage
// return, backspace and tab are dropped, so that a program cannot drive the host terminal.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace Vorn::Host_Terminals::Output {

struct Size {
    std::uint32_t Columns = 80;
    std::uint32_t Rows = 24;
};

// The largest grid either output keeps to; a terminal that reports more is used at this size.
inline constexpr std::uint32_t Most_Columns = 1000;
inline constexpr std::uint32_t Most_Rows = 1000;

// The shown form of 8-bit character codes: printable ones as UTF-8, line feed, carriage
// return, backspace and tab as they are, the other control characters dropped.
std::string Utf8_Of(std::span<const std::uint8_t> text);

class Screen_Output {
  public:
    virtual ~Screen_Output();
    // Each gives the bytes to write to the host's output.
    virtual std::string Write(std::span<const std::uint8_t> text) = 0;
    // Beyond the grid is its last column and row.
    virtual std::string Move_Cursor(std::uint32_t column, std::uint32_t row) = 0;
    virtual std::string Clear() = 0;
    virtual std::string Clear_To_End_Of_Line() = 0;
    // Up for positive lines, down for negative ones.
    virtual std::string Scroll(std::int32_t lines) = 0;
    virtual std::string Set_Attributes(bool bold, bool reverse) = 0;
    // What has to be shown before input is waited for.
    virtual std::string Before_Input() = 0;
    virtual Size Grid() const = 0;
};

// A terminal that takes ANSI (ECMA-48) sequences; the terminal keeps the screen.
class Ansi_Output final : public Screen_Output {
  public:
    explicit Ansi_Output(Size size) { Resize(size); }

    // The terminal's size changed (a window resized).
    void Resize(Size size);

    std::string Write(std::span<const std::uint8_t> text) override;
    std::string Move_Cursor(std::uint32_t column, std::uint32_t row) override;
    std::string Clear() override;
    std::string Clear_To_End_Of_Line() override;
    std::string Scroll(std::int32_t lines) override;
    std::string Set_Attributes(bool bold, bool reverse) override;
    std::string Before_Input() override { return {}; }
    Size Grid() const override { return size_; }

  private:
    Size size_;
};

// Plain output: the screen is kept here, and rows become lines of output. The bottom row is
// written as it fills, like a teletype's; any other row once the cursor's writing leaves it,
// and only when it shows something it did not show before, so that a status line redrawn after
// every scroll appears once for each new content. Scrolling and line feeds end lines; a row
// that is changed where it was already written out is written out again on a new line.
class Plain_Output final : public Screen_Output {
  public:
    explicit Plain_Output(Size size);

    std::string Write(std::span<const std::uint8_t> text) override;
    std::string Move_Cursor(std::uint32_t column, std::uint32_t row) override;
    std::string Clear() override;
    std::string Clear_To_End_Of_Line() override;
    std::string Scroll(std::int32_t lines) override;
    std::string Set_Attributes(bool, bool) override { return {}; }
    std::string Before_Input() override;
    Size Grid() const override { return size_; }

  private:
    static constexpr std::uint32_t None = 0xFFFF'FFFF;

    std::size_t Content_Length(std::uint32_t row) const;
    void Place(std::uint8_t byte, std::string& out);
    void Line_Feed(std::string& out);
    void Leave(std::uint32_t row, std::string& out);
    void Show(std::uint32_t row, std::string& out);
    void End_Tail(std::string& out);
    void Shift_Up(std::uint32_t lines);
    void Shift_Down(std::uint32_t lines);

    Size size_;
    // The screen, row by row, as 8-bit codes.
    std::vector<std::string> screen_;
    // By row: what was last written out for it (not moved by scrolling: a row redrawn with
    // the same text after a scroll is not written again).
    std::vector<std::string> shown_;
    std::uint32_t column_ = 0;
    std::uint32_t row_ = 0;
    // The row the last characters went to, while it may still change.
    std::uint32_t current_ = None;
    // The row whose text is on the output's last line, not yet ended, and how much of it.
    std::uint32_t tail_ = None;
    std::size_t tail_written_ = 0;
};

} // namespace Vorn::Host_Terminals::Output
