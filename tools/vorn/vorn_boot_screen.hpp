// The machine's screen as people see it: a picture of the text buffer (with the cursor the CRT
// controller shows) or of the framebuffer, and the text screen drawn live in a terminal: the
// text buffer's, or the text read back from the framebuffer's cells.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/machine/machine.hpp"
#include "tools/pictures/pictures.hpp"
#include "tools/vorn/screen_cells.hpp"

namespace Vorn::Vorn_Boot {

// The framebuffer when the machine has one, else the 80 x 25 text screen in the console font.
Pictures::Image Screen_Picture(Machine::Pc& machine);

// A cell as the terminal draws it: a character and two of the text screen's 16 colours (in the
// text buffer's order: bit 0 blue, bit 1 green, bit 2 red, bit 3 bright).
struct Terminal_Cell {
    char32_t Character = ' ';
    std::uint8_t Foreground = 7;
    std::uint8_t Background = 0;

    bool operator==(const Terminal_Cell&) const = default;
};

// Shown for a framebuffer cell that no glyph of the font matches.
inline constexpr char32_t Unknown_Cell = 0xFFFD;

struct Terminal_Text {
    int Columns = 0;
    int Rows = 0;
    std::vector<Terminal_Cell> Cells{}; // row by row
    std::optional<Screen_Cells::Position> Cursor{};
};

// The text buffer's words (character, attribute) at 80 x 25, its printable ASCII as it is and
// other codes as '?' (0 as a space), and the CRT cursor when it is on the screen.
Terminal_Text From_Text_Buffer(std::span<const std::uint16_t> words, std::uint16_t cursor);

// A framebuffer's cells: each character (Latin-1) in the nearest of the 16 colours, and an
// unknown cell as Unknown_Cell; a framebuffer that holds no text is a coarse picture instead,
// each cell a space in its mean colour, with no cursor.
Terminal_Text From_Framebuffer(const Screen_Cells::Text_Screen& screen);

// The terminal's size; 0 where it is not known.
struct Terminal_Size {
    int Rows = 0;
    int Columns = 0;

    bool operator==(const Terminal_Size&) const = default;
};

// What a terminal shows, and the escape sequences that bring it up to date: on the first
// drawing the terminal is cleared, later only the rows that changed are drawn again. A text
// larger than the terminal shows the rows around the cursor (else down to the last row with
// text) that fit above the terminal's last row, which stays free, and the columns that fit.
class Terminal_Painter {
  public:
    // The escape text that makes the terminal show the text; empty when it shows it already.
    std::string Paint(const Terminal_Text& text, Terminal_Size size);
    // The cursor below the drawn rows, colours reset; empty when nothing was drawn.
    std::string Finish() const;
    // The size of the last drawing.
    Terminal_Size Size() const { return size_; }

  private:
    bool started_ = false;
    Terminal_Size size_{};
    std::vector<std::vector<Terminal_Cell>> rows_{};
    std::optional<Screen_Cells::Position> cursor_{}; // on the terminal, from 0
};

enum class Refresh_When { Due, Now };

// Draws the machine's text screen on a terminal, each time it changed since the last drawing;
// the terminal's cursor follows the screen's cursor. With a framebuffer that has shown anything,
// its text, looked at no more than ten times a second unless asked Now; before that, and on a
// machine without one, the text buffer's.
class Terminal_Screen {
  public:
    explicit Terminal_Screen(int fd) : fd_(fd) {}
    // Draws what changed.
    void Refresh(Machine::Pc& machine, Refresh_When when = Refresh_When::Due);
    // Leaves the terminal below the screen, with its colours reset.
    void Finish();
    // A new machine is shown from now on (its framebuffer has shown nothing yet).
    void New_Machine() { framebuffer_in_use_ = false; }

  private:
    void Show(const Terminal_Text& text);
    void Show_Text_Buffer(Machine::Pc& machine);
    bool Show_Framebuffer(Machine::Pc& machine);

    int fd_;
    Terminal_Painter painter_{};
    // The text buffer and cursor as last shown, to skip a round where neither changed.
    std::vector<std::uint16_t> words_{};
    std::uint16_t cursor_ = 0xFFFF;
    bool text_buffer_shown_ = false;
    // The framebuffer as last read, and whether it has shown anything since the machine started.
    std::vector<std::uint32_t> pixels_{};
    bool framebuffer_in_use_ = false;
    std::chrono::steady_clock::time_point looked_{};
    Terminal_Text framebuffer_text_{};
};

} // namespace Vorn::Vorn_Boot
