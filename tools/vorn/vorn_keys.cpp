// Key files and the terminal's keys.
#include "tools/vorn/vorn_keys.hpp"

#include <unistd.h>

#include <fstream>

namespace Vorn::Vorn_Keys {

// Turns two sources of keys into lines for a machine: a file read whole, and a terminal in raw
// mode whose characters are gathered until Enter. Raw mode lasts as long as its object and is
// undone only if it was really set. Since the terminal no longer edits or echoes, rubbing out and
// the stop keys are handled here, character by character; an unfinished line stays held between
// calls.
bool Read_Key_Lines(const std::string& path, std::vector<std::string>& lines, std::string& error) {
    std::ifstream file(path);
    if (!file) {
        error = path + ": the keys cannot be read";
        return false;
    }
    for (std::string line; std::getline(file, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return true;
}

Raw_Terminal::Raw_Terminal(int fd) : fd_(fd) {
    if (!isatty(fd_) || tcgetattr(fd_, &saved_) != 0)
        return;
    termios raw = saved_;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    active_ = tcsetattr(fd_, TCSANOW, &raw) == 0;
}

Raw_Terminal::~Raw_Terminal() {
    if (active_)
        tcsetattr(fd_, TCSANOW, &saved_);
}

bool Typed_Lines::Take(char c, Machine::Pc& machine) {
    if (c == 3 || c == 4)
        return false;
    if (c == '\r' || c == '\n') {
        machine.Add_Key_Line(line_);
        line_.clear();
    } else if ((c == 127 || c == 8) && !line_.empty()) {
        line_.pop_back();
    } else if (c >= 32 && c < 127) {
        line_.push_back(c);
    }
    return true;
}

} // namespace Vorn::Vorn_Keys
