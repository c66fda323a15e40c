// The ANSI and the plain output of the host terminal.
#include "platform/servers/terminal/host_terminals_output.hpp"

#include <algorithm>

namespace Vorn::Host_Terminals::Output {

namespace {

// Turns terminal operations into bytes for the host; nothing is written here, and the caller has
// to send each returned string in order, since later ones build on what earlier ones put out.
// Ansi_Output maps each call to an escape sequence and remembers only the size. Plain_Output keeps
// the screen as a grid, and Write changes it through Place and Line_Feed. Rows reach the output
// through Leave, Show and Line_Feed, with tail_ and tail_written_ recording how much of the last,
// still open line is already out.
bool Printable(std::uint8_t byte) {
    return (byte >= 0x20 && byte <= 0x7E) || byte >= 0xA0;
}

Size Limited(Size size) {
    // At least one column and row remain, so that Columns - 1 and Rows - 1 cannot wrap around
    // elsewhere.
    return {std::clamp<std::uint32_t>(size.Columns, 1, Most_Columns),
            std::clamp<std::uint32_t>(size.Rows, 1, Most_Rows)};
}

std::string Text_Of(std::string_view text) {
    return Utf8_Of({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

} // namespace

std::string Utf8_Of(std::span<const std::uint8_t> text) {
    std::string out;
    out.reserve(text.size());
    for (const std::uint8_t byte : text) {
        // Two-byte UTF-8: 0xE9 becomes C3 A9. Codes 0x80 to 0x9F are control characters and are
        // dropped, as is Escape.
        if (byte >= 0x80 && Printable(byte)) {
            out += static_cast<char>(0xC0 | byte >> 6);
            out += static_cast<char>(0x80 | (byte & 0x3F));
        } else if (Printable(byte) || byte == '\n' || byte == '\r' || byte == '\b' ||
                   byte == '\t') {
            out += static_cast<char>(byte);
        }
    }
    return out;
}

Screen_Output::~Screen_Output() = default;

// ANSI --------------------------------------------------------------------------------------

void Ansi_Output::Resize(Size size) {
    size_ = Limited(size);
}

std::string Ansi_Output::Write(std::span<const std::uint8_t> text) {
    return Utf8_Of(text);
}

std::string Ansi_Output::Move_Cursor(std::uint32_t column, std::uint32_t row) {
    const std::uint32_t shown_column = std::min(column, size_.Columns - 1);
    const std::uint32_t shown_row = std::min(row, size_.Rows - 1);
    // The sequence takes the row first and counts from 1: column 100, row 5 on an 80 x 24 grid
    // gives "6;80".
    return "\x1b[" + std::to_string(shown_row + 1) + ";" + std::to_string(shown_column + 1) + "H";
}

std::string Ansi_Output::Clear() {
    // Erasing does not move the cursor, so it is sent home as well.
    return "\x1b[H\x1b[2J";
}

std::string Ansi_Output::Clear_To_End_Of_Line() {
    return "\x1b[K";
}

std::string Ansi_Output::Scroll(std::int32_t lines) {
    if (lines == 0)
        return {};
    // Widened to 64 bits because negating the smallest 32-bit value would overflow.
    const std::int64_t count =
        std::min<std::int64_t>(lines < 0 ? -std::int64_t{lines} : lines, size_.Rows);
    return "\x1b[" + std::to_string(count) + (lines > 0 ? "S" : "T");
}

std::string Ansi_Output::Set_Attributes(bool bold, bool reverse) {
    // The leading 0 resets everything, so each call replaces the earlier attributes instead of
    // adding to them.
    return std::string("\x1b[0") + (bold ? ";1" : "") + (reverse ? ";7" : "") + "m";
}

// Plain -------------------------------------------------------------------------------------

Plain_Output::Plain_Output(Size size)
    : size_(Limited(size)), screen_(size_.Rows, std::string(size_.Columns, ' ')),
      shown_(size_.Rows) {}

std::size_t Plain_Output::Content_Length(std::uint32_t row) const {
    const std::size_t last = screen_[row].find_last_not_of(' ');
    return last == std::string::npos ? 0 : last + 1;
}

void Plain_Output::End_Tail(std::string& out) {
    if (tail_ == None)
        return;
    out += '\n';
    tail_ = None;
    tail_written_ = 0;
}

void Plain_Output::Show(std::uint32_t row, std::string& out) {
    if (tail_ != row) {
        End_Tail(out);
        tail_ = row;
        tail_written_ = 0;
    }
    const std::size_t length = Content_Length(row);
    // Only the part not yet out is added: with "abc" written and "abcde" in the row, "de" follows.
    // Whoever changes written text must set tail_written_ to 0 first.
    if (length > tail_written_) {
        out +=
            Text_Of(std::string_view(screen_[row]).substr(tail_written_, length - tail_written_));
        tail_written_ = length;
    }
    shown_[row] = screen_[row].substr(0, length);
}

void Plain_Output::Leave(std::uint32_t row, std::string& out) {
    if (row == None)
        return;
    current_ = None;
    if (row == tail_) {
        Show(row, out);
        return;
    }
    const std::string text = screen_[row].substr(0, Content_Length(row));
    if (text == shown_[row])
        return;
    // Recorded even when blank, so that the same text is written again if it returns after the row
    // was emptied.
    shown_[row] = text;
    if (text.empty())
        return;
    End_Tail(out);
    out += Text_Of(text) + '\n';
}

void Plain_Output::Shift_Up(std::uint32_t lines) {
    lines = std::min(lines, size_.Rows);
    screen_.erase(screen_.begin(), screen_.begin() + lines);
    screen_.insert(screen_.end(), lines, std::string(size_.Columns, ' '));
}

void Plain_Output::Shift_Down(std::uint32_t lines) {
    lines = std::min(lines, size_.Rows);
    screen_.erase(screen_.end() - lines, screen_.end());
    screen_.insert(screen_.begin(), lines, std::string(size_.Columns, ' '));
}

void Plain_Output::Line_Feed(std::string& out) {
    // The row left behind goes out before this one, keeping the transcript in the order of
    // writing.
    if (current_ != row_)
        Leave(current_, out);
    // The cursor's row ends a line of output, blank or not.
    if (tail_ == row_) {
        Show(row_, out);
        End_Tail(out);
    } else {
        End_Tail(out);
        const std::string text = screen_[row_].substr(0, Content_Length(row_));
        out += Text_Of(text) + '\n';
        shown_[row_] = text;
    }
    current_ = None;
    column_ = 0;
    if (row_ + 1 < size_.Rows)
        ++row_;
    else
        Shift_Up(1);
}

void Plain_Output::Place(std::uint8_t byte, std::string& out) {
    // Wrapping waits for the next character: a row filled to its last column is not fed until one
    // more arrives.
    if (column_ >= size_.Columns)
        Line_Feed(out);
    if (current_ != row_) {
        Leave(current_, out);
        current_ = row_;
    }
    std::string& line = screen_[row_];
    // A change to what is written out already: the row goes out again on a line of its own.
    if (row_ == tail_ && column_ < tail_written_ && line[column_] != static_cast<char>(byte)) {
        // After "50%" is out, a carriage return and "60%" give one line end, at the 6; with
        // tail_written_ at 0, Show then writes the whole row.
        out += '\n';
        tail_written_ = 0;
    }
    line[column_] = static_cast<char>(byte);
    ++column_;
}

std::string Plain_Output::Write(std::span<const std::uint8_t> text) {
    std::string out;
    for (const std::uint8_t byte : text) {
        // Moves only change column_, which may equal Columns while a wrap is due: a tab at 78 of
        // 80 stops at 80, and a backspace from there goes to 79.
        if (byte == '\n')
            Line_Feed(out);
        else if (byte == '\r')
            column_ = 0;
        else if (byte == '\b')
            column_ = column_ == 0 ? 0 : std::min(column_, size_.Columns) - 1;
        else if (byte == '\t')
            column_ = std::min((column_ / 8 + 1) * 8, size_.Columns);
        else if (Printable(byte))
            Place(byte, out);
    }
    // The test for None is needed because tail_ may be None too, and Show would then index outside
    // the screen.
    if (current_ != None && (current_ == size_.Rows - 1 || current_ == tail_))
        Show(current_, out);
    return out;
}

std::string Plain_Output::Move_Cursor(std::uint32_t column, std::uint32_t row) {
    // Nothing is written yet: the old row goes out when the next operation leaves it, so moves
    // alone produce no output.
    column_ = std::min(column, size_.Columns - 1);
    row_ = std::min(row, size_.Rows - 1);
    return {};
}

std::string Plain_Output::Clear() {
    std::string out;
    // Unwritten text goes out before the grid is wiped. Emptying shown_ lets the same text appear
    // again after a clear.
    Leave(current_, out);
    End_Tail(out);
    for (std::string& line : screen_)
        line.assign(size_.Columns, ' ');
    for (std::string& line : shown_)
        line.clear();
    column_ = 0;
    row_ = 0;
    return out;
}

std::string Plain_Output::Clear_To_End_Of_Line() {
    std::string out;
    const std::uint32_t column = std::min(column_, size_.Columns - 1);
    std::string& line = screen_[row_];
    // True only if visible text already out is being erased; for blanks the search gives npos,
    // which fails the comparison.
    const bool written_out = row_ == tail_ && column < tail_written_ &&
                             line.find_first_not_of(' ', column) < tail_written_;
    line.replace(column, std::string::npos, size_.Columns - column, ' ');
    if (written_out) {
        out += '\n';
        tail_written_ = 0;
        Show(row_, out);
    }
    return out;
}

std::string Plain_Output::Scroll(std::int32_t lines) {
    std::string out;
    if (lines == 0)
        return out;
    // This has to precede the shift, after which the row's index would name other text.
    Leave(current_, out);
    if (lines < 0) {
        End_Tail(out);
        Shift_Down(
            static_cast<std::uint32_t>(std::min<std::int64_t>(-std::int64_t{lines}, size_.Rows)));
        return out;
    }
    // Each line that scrolls is a line feed of the output; the first ends its last line.
    std::uint32_t count = std::min<std::uint32_t>(static_cast<std::uint32_t>(lines), size_.Rows);
    Shift_Up(count);
    // Ending the open line counts as one of the feeds: scrolling 3 with a tail adds one line end
    // here and two below. The count is at least 1, so it cannot wrap.
    if (tail_ != None) {
        End_Tail(out);
        --count;
    }
    out.append(count, '\n');
    return out;
}

std::string Plain_Output::Before_Input() {
    std::string out;
    if (current_ != row_)
        Leave(current_, out);
    // The cursor's row is shown even when it is not the bottom one, so a prompt is out before the
    // wait; it stays open for text that follows.
    Show(row_, out);
    current_ = row_;
    return out;
}

} // namespace Vorn::Host_Terminals::Output
