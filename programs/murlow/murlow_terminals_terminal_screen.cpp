// Drawing the story's text on a terminal: wrapping words, the upper window, the status line
// and line input with echo and erasing.
#include "programs/murlow/murlow_terminals_terminal_screen.hpp"

#include <algorithm>
#include <string>

namespace Vorn::Murlow_Terminals {

namespace {

using Vorn::Z_Machine::Io::Status_Kind;
using Vorn::Z_Machine::Io::Window;

// One code always gives one character, so the column counts here stay equal to the cells written.
char Shown(std::uint16_t code) {
    return code >= 32 && code <= 126 ? static_cast<char>(code) : '?';
}

std::string Number(int value) {
    return std::to_string(value);
}

} // namespace

void Terminal_Screen::Blank_Upper_Text() {
    for (auto& line : upper_text_)
        line.fill(' ');
}

// The move comes first each time because drawing the status line or the upper window leaves the
// terminal's cursor elsewhere.
void Terminal_Screen::Write_At(unsigned column, unsigned row, std::string_view text) {
    terminal_.Move_Cursor(column, row);
    terminal_.Write(text);
}

void Terminal_Screen::Start() {
    terminal_.Disable_Line_Editing();
    terminal_.Clear();
    const Terminal_Size size = terminal_.Get_Size();
    width_ = std::clamp(size.Columns, Narrowest, Widest);
    height_ = std::max(size.Rows, Lowest);
    // The height is at least 4 by now, so the subtraction cannot wrap.
    upper_lines_ = std::min(upper_lines_, height_ - 2);
    row_ = height_ - 1;
    column_ = 0;
    terminal_.Move_Cursor(0, height_ - 1);
}

// Writes the pending word at the lower cursor and empties the buffer. With width 80 and column 75
// there is room for 4 characters, so a 10-letter word first ends the line and then goes out at
// column 0.
void Terminal_Screen::Flush() {
    std::size_t start = 0;
    while (start < pending_length_) {
        const std::size_t remaining = pending_length_ - start;
        const std::size_t room = width_ - 1 - column_;
        if (remaining <= room) {
            Write_At(column_, row_, std::string_view(pending_.data() + start, remaining));
            column_ += static_cast<unsigned>(remaining);
            break;
        }
        // The word moves down whole; only a word longer than a line is broken, every
        // Width - 1 characters, and the rest of a word too long for the pending buffer goes
        // on where its first part stopped.
        if (column_ != 0 && !word_continues_) {
            More_Prompt::End_Line(*this);
            continue;
        }
        // There is no room when a continued word stopped exactly at the last usable column; then
        // only the line ends.
        if (room > 0)
            Write_At(column_, row_, std::string_view(pending_.data() + start, room));
        start += room;
        More_Prompt::End_Line(*this);
    }
    pending_length_ = 0;
    word_continues_ = false;
}

void Terminal_Screen::Put_Character(std::uint16_t code) {
    if (window_ == Window::UPPER) {
        if (code == 13) {
            upper_column_ = 0;
            // The row stops growing at the array's height; text for rows beyond the window is
            // dropped below.
            if (upper_row_ < Most_Upper_Lines)
                ++upper_row_;
            return;
        }
        if (upper_row_ < upper_lines_ && upper_column_ < width_ - 1) {
            const char shown = Shown(code);
            // More_Prompt::End_Line redraws the window from this copy after a scroll.
            upper_text_[upper_row_][upper_column_] = shown;
            Write_At(upper_column_, upper_row_ + 1, std::string_view(&shown, 1));
            ++upper_column_;
        }
        return;
    }
    if (code == 13) {
        Flush();
        More_Prompt::End_Line(*this);
        return;
    }
    if (code == 32) {
        Flush();
        // A blank at the last usable column is dropped, so the next line starts with text.
        if (column_ < width_ - 1) {
            Write_At(column_, row_, " ");
            ++column_;
        }
        return;
    }
    if (pending_length_ == pending_.size()) {
        Flush();
        // Set after Flush, which clears it. On 80 columns, 160 characters from column 0 fill two
        // rows of 79 and leave 2 on a third, where the rest of the word follows.
        word_continues_ = true;
    }
    pending_[pending_length_++] = Shown(code);
}

void Terminal_Screen::Draw_Status() {
    terminal_.Move_Cursor(0, 0);
    terminal_.Set_Attributes(false, true);
    terminal_.Write(std::string_view(status_text_.data(), width_));
    terminal_.Set_Attributes(false, false);
}

void Terminal_Screen::Show_Status(std::string_view name, Status_Kind kind, int first, int second) {
    const std::string left = " " + std::string(name);
    std::string right;
    if (kind == Status_Kind::SCORE_AND_MOVES)
        right = "Score: " + Number(first) + "  Moves: " + Number(second);
    else
        right = "Time: " + Number(first) + ":" + (second >= 0 && second <= 9 ? "0" : "") +
                Number(second);
    right += ' ';
    status_text_.fill(' ');
    std::copy_n(left.begin(), std::min<std::size_t>(left.size(), width_), status_text_.begin());
    // The right part is left out unless at least one blank separates it from the name. At width
    // 80, a 20-character right part starts at column 60.
    if (left.size() + right.size() < width_)
        std::copy(right.begin(), right.end(), status_text_.begin() + (width_ - right.size()));
    Draw_Status();
    status_shown_ = true;
}

// Pending lower text goes out first, under the old window height that paging depends on. Zero
// lines closes the window.
void Terminal_Screen::Split_Window(unsigned lines) {
    if (window_ == Window::LOWER)
        Flush();
    // The limits keep rows inside upper_text_ and leave the lower window a row: 10 lines asked on
    // a 4-row screen give 2.
    upper_lines_ = std::min({lines, Most_Upper_Lines, height_ - 2});
    Blank_Upper_Text();
    upper_row_ = 0;
    upper_column_ = 0;
    for (unsigned row = 1; row <= upper_lines_; ++row) {
        terminal_.Move_Cursor(0, row);
        terminal_.Clear_To_End_Of_Line();
    }
}

// Choosing the upper window homes its cursor even if it was already chosen; the lower cursor is
// kept, so text resumes there.
void Terminal_Screen::Set_Window(Window window) {
    if (window_ == Window::LOWER)
        Flush();
    window_ = window;
    if (window == Window::UPPER) {
        upper_row_ = 0;
        upper_column_ = 0;
    }
}

// Returns the number of characters stored; the ending key is not stored and no terminator is
// added.
std::size_t Terminal_Screen::Read_Line(std::span<char> buffer) {
    Flush();
    std::size_t collected = 0;
    for (;;) {
        terminal_.Move_Cursor(column_, row_);
        const Key key = terminal_.Read_Key();
        if ((key.Modifiers & Alt_Modifier) != 0)
            continue;
        if (key.Code == 10 || key.Code == 13) {
            // Cleared before, so that lines counted earlier don't bring up the page prompt, and
            // again after, because End_Line counts this line.
            lines_since_input_ = 0;
            More_Prompt::End_Line(*this);
            lines_since_input_ = 0;
            return collected;
        }
        if (key.Code == 8 || key.Code == 127 || key.Code == Delete_Key) {
            // Erasing stops at the first typed character, so the story's prompt stays.
            if (collected > 0) {
                --collected;
                --column_;
                Write_At(column_, row_, " ");
            }
            continue;
        }
        // Input never wraps: a key past the last usable column or a full buffer is ignored without
        // echo, so erasing stays on one row.
        if (key.Code >= 32 && key.Code <= 126 && collected < buffer.size() &&
            column_ < width_ - 1) {
            const char typed = static_cast<char>(key.Code);
            buffer[collected++] = typed;
            Write_At(column_, row_, std::string_view(&typed, 1));
            ++column_;
        }
    }
}

void Terminal_Screen::Sound_Effect(unsigned) {
    // A terminal has no sound.
}

void Terminal_Screen::Finish() {
    Flush();
    // Keeps earlier output from adding to the page count when the last line is ended.
    lines_since_input_ = 0;
    if (column_ != 0)
        More_Prompt::End_Line(*this);
    terminal_.Move_Cursor(column_, row_);
    terminal_.Enable_Line_Editing();
}

} // namespace Vorn::Murlow_Terminals
