// The machine's screen as people see it: a picture of the text buffer (with the cursor the CRT
// controller shows) or of the framebuffer, and the text screen drawn live in a terminal.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/machine/machine.hpp"
#include "tools/pictures/pictures.hpp"

namespace Vorn::Vorn_Boot {

// The framebuffer when the machine has one, else the 80 x 25 text screen in the console font.
Pictures::Image Screen_Picture(Machine::Pc& machine);

// Draws the text screen on a terminal with escape sequences, each time it changed since the last
// drawing; the terminal's cursor follows the CRT cursor.
class Terminal_Screen {
  public:
    explicit Terminal_Screen(int fd) : fd_(fd) {}
    // Draws what changed.
    void Refresh(Machine::Pc& machine);
    // Leaves the terminal below the screen, with its colours reset.
    void Finish();

  private:
    int fd_;
    bool started_ = false;
    std::vector<std::uint16_t> shown_{};
    std::uint16_t cursor_ = 0xFFFF;
};

} // namespace Vorn::Vorn_Boot
