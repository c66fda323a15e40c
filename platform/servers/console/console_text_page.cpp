// The console module's drawing on the text page.
#include "platform/servers/console/console_text_page.hpp"

#include <algorithm>

namespace Vorn::Platform::Console {

void Text_Page::Start_Below_Text() {
    // With nothing shown this stays -1 and New_Line moves to row 0; with text on row 24 New_Line
    // scrolls and stays on row 24.
    int last = -1;
    for (int row = 0; row < Rows; ++row) {
        const auto line = words_.subspan(static_cast<std::size_t>(row) * Columns, Columns);
        if (std::any_of(line.begin(), line.end(), [](std::uint16_t word) {
                return (word & 0xFF) != ' ' && (word & 0xFF) != 0;
            }))
            last = row;
    }
    column_ = 0;
    row_ = last;
    New_Line();
}

void Text_Page::New_Line() {
    column_ = 0;
    if (row_ + 1 < Rows) {
        ++row_;
        return;
    }
    // std::copy allows this overlap because the destination begins before the source. The last row
    // is blanked only after it has been copied up.
    std::copy(words_.begin() + Columns, words_.end(), words_.begin());
    std::fill(words_.end() - Columns, words_.end(), Blank);
    row_ = Rows - 1;
}

void Text_Page::Put(std::uint8_t character) {
    // Wrapping waits for the next character: 80 characters leave column_ at 80, and a line feed
    // then starts just one new row.
    if (column_ == Columns)
        New_Line();
    words_[static_cast<std::size_t>(row_) * Columns + static_cast<std::size_t>(column_)] =
        static_cast<std::uint16_t>(Attribute << 8 | character);
    ++column_;
}

void Text_Page::Draw(std::span<const std::uint8_t> bytes) {
    for (const std::uint8_t byte : bytes) {
        if (byte == '\n') {
            New_Line();
        } else if (byte == '\r') {
            column_ = 0;
        } else if (byte == '\t') {
            // From column 3 the stop is 8, from 8 it is 16. At column 80 the sum gives 88, which
            // min holds at 80, so no blanks are put.
            const int stop = std::min(Columns, (column_ / Tab_Width + 1) * Tab_Width);
            while (column_ < stop)
                Put(' ');
        } else if (byte >= 0x80 && byte < 0xC0) {
            // The rest of a longer character: its first byte showed it.
        } else if (byte >= 0x20 && byte < 0x7F) {
            Put(byte);
        } else {
            Put('?');
        }
    }
}

} // namespace Vorn::Platform::Console
