// The story player's screen on a terminal: a reverse-video status line on the top row, an
// optional upper window below it, and the word-wrapped, paged lower window where the user
// types. The terminal's own line editing is off; echo, erasing and wrapping are done here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "programs/murlow/murlow_terminals.hpp"
#include "programs/murlow/murlow_terminals_more_prompt.hpp"
#include "programs/murlow/z_machine_io_screen.hpp"

namespace Vorn::Murlow_Terminals {

inline constexpr unsigned Narrowest = 20;
inline constexpr unsigned Widest = 160;
inline constexpr unsigned Lowest = 4;
inline constexpr unsigned Most_Upper_Lines = 24;

class Terminal_Screen final : public Z_Machine::Io::Screen {
  public:
    // The terminal is not owned: the program body opens and keeps it.
    explicit Terminal_Screen(Terminal& terminal) : terminal_(terminal) { Blank_Upper_Text(); }

    void Put_Character(std::uint16_t code) override;
    void Show_Status(std::string_view name, Z_Machine::Io::Status_Kind kind, int first,
                     int second) override;
    void Split_Window(unsigned lines) override;
    void Set_Window(Z_Machine::Io::Window window) override;
    std::size_t Read_Line(std::span<char> buffer) override;
    void Sound_Effect(unsigned number) override;
    void Start() override;
    void Finish() override;

  private:
    friend void More_Prompt::End_Line(Terminal_Screen& screen);

    void Flush();
    void Draw_Status();
    void Write_At(unsigned column, unsigned row, std::string_view text);
    void Blank_Upper_Text();

    Terminal& terminal_;
    // Columns in use (a line gets at most Width - 1 of them) and rows.
    unsigned width_ = 80;
    unsigned height_ = 24;
    Z_Machine::Io::Window window_ = Vorn::Z_Machine::Io::Window::LOWER;
    // The lower window's cursor: a screen row, and a column from 0.
    unsigned row_ = 23;
    unsigned column_ = 0;
    // The upper window's height and cursor; its row 0 is screen row 1.
    unsigned upper_lines_ = 0;
    unsigned upper_row_ = 0;
    unsigned upper_column_ = 0;
    // Kept so that the upper window can be redrawn after a scroll.
    std::array<std::array<char, Widest>, Most_Upper_Lines> upper_text_{};
    std::array<char, Widest> status_text_{};
    bool status_shown_ = false;
    // Lower-window text not yet written: the current word.
    std::array<char, Widest> pending_{};
    unsigned pending_length_ = 0;
    // The pending text is the rest of a word whose first part was written already.
    bool word_continues_ = false;
    unsigned lines_since_input_ = 0;
};

} // namespace Vorn::Murlow_Terminals
