// The Linux terminal that the stand-in inherited on its standard input and output: its modes
// (the terminal's own line editing, or raw keys), its size, and reading and writing it. When
// the input is a terminal, a small guard process puts its first settings back however the
// stand-in ends, killed included.
#pragma once

#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/servers/terminal/host_terminals_output.hpp"

namespace Vorn::Host_Terminals::Device {

struct Received {
    std::size_t Count = 0;
    bool Ended = false;     // the input is at its end (or broken)
    bool Timed_Out = false; // nothing came within the time
};

class Host_Device {
  public:
    Host_Device(int input, int output);
    Host_Device(const Host_Device&) = delete;
    Host_Device& operator=(const Host_Device&) = delete;

    bool Input_Is_Terminal() const { return input_terminal_; }
    bool Output_Is_Terminal() const { return output_terminal_; }

    // Starts the guard process; once, before the first change of mode.
    void Guard();
    // Line editing on: the terminal's canonical mode, echoing when asked; off: keys one by
    // one, unechoed (Ctrl+C still interrupts). Nothing when the input is not a terminal.
    void Set_Mode(bool line_editing, bool echo);
    // The output terminal's size; 80 x 24 when it has none.
    Output::Size Size() const;
    // Writes all of it; a broken output is not reported (nobody is left to tell).
    void Send(std::string_view bytes);
    // Waits at most timeout_ms (-1: as long as it takes) for input and reads what there is.
    Received Receive(std::span<std::uint8_t> buffer, int timeout_ms);

  private:
    int input_;
    int output_;
    bool input_terminal_;
    bool output_terminal_;
    termios original_{};
    bool guarded_ = false;
};

} // namespace Vorn::Host_Terminals::Device
