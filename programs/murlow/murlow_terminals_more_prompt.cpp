// The end of a lower-window line, and the page prompt.
#include "programs/murlow/murlow_terminals_more_prompt.hpp"

#include <algorithm>
#include <string_view>

#include "programs/murlow/murlow_terminals_terminal_screen.hpp"

namespace Vorn::Murlow_Terminals::More_Prompt {

void End_Line(Terminal_Screen& screen) {
    Terminal& terminal = screen.terminal_;
    screen.column_ = 0;
    if (screen.row_ + 1 < screen.height_) {
        ++screen.row_;
    } else {
        // The scroll moves the status line and the upper window up with the text: draw
        // them again where they belong.
        terminal.Scroll(1);
        if (screen.status_shown_)
            screen.Draw_Status();
        for (unsigned line = 1; line <= screen.upper_lines_; ++line) {
            terminal.Move_Cursor(0, line);
            terminal.Write(
                std::string_view(screen.upper_text_[line - 1].data(), screen.width_ - 1));
        }
    }
    ++screen.lines_since_input_;
    // upper_lines_ is at most height_ - 2, so this does not wrap.
    const unsigned page = std::max(screen.height_ - 1 - screen.upper_lines_, 1u) - 1;
    if (screen.lines_since_input_ < page)
        return;
    terminal.Move_Cursor(0, screen.row_);
    terminal.Write("[MORE]");
    terminal.Read_Key();
    terminal.Move_Cursor(0, screen.row_);
    terminal.Clear_To_End_Of_Line();
    screen.lines_since_input_ = 0;
}

} // namespace Vorn::Murlow_Terminals::More_Prompt
