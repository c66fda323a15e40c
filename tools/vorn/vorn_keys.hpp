// The vorn command's keys for a machine: a key file's lines, and the host's terminal as the
// machine's keyboard (raw input, each line typed going to the machine when Enter ends it).
#pragma once

#include <termios.h>

#include <string>
#include <vector>

#include "platform/machine/machine.hpp"

namespace Vorn::Vorn_Keys {

// The file's lines, a carriage return before each line feed dropped; false with "PATH: the keys
// cannot be read" when it does not open.
bool Read_Key_Lines(const std::string& path, std::vector<std::string>& lines, std::string& error);

// The terminal on the descriptor in raw mode (no line editing, no echo, reads that do not wait)
// while the object lives, and as it was afterwards. Nothing on a descriptor that is no terminal.
class Raw_Terminal {
  public:
    explicit Raw_Terminal(int fd);
    ~Raw_Terminal();
    Raw_Terminal(const Raw_Terminal&) = delete;
    Raw_Terminal& operator=(const Raw_Terminal&) = delete;

    bool Active() const { return active_; }
    int Fd() const { return fd_; }

  private:
    int fd_;
    termios saved_{};
    bool active_ = false;
};

// Characters typed at the terminal made into the machine's key lines: Enter (CR or LF) hands the
// line to the machine, Backspace or Delete takes its last character back, other characters
// outside the printable ones are dropped.
class Typed_Lines {
  public:
    // False for Ctrl+C or Ctrl+D: the user asks to stop.
    bool Take(char c, Machine::Pc& machine);

  private:
    std::string line_{};
};

} // namespace Vorn::Vorn_Keys
