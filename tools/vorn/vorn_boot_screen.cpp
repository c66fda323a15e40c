// Screen pictures and the terminal drawing.
#include "tools/vorn/vorn_boot_screen.hpp"

#include <sys/ioctl.h>

#include <algorithm>
#include <cstring>

#include "tools/vorn/vorn_output.hpp"

namespace Vorn::Vorn_Boot {

namespace {

using Machine::Text_Columns;
using Machine::Text_Rows;
using Vorn_Output::Write_All;

// The ANSI colour of each VGA colour (VGA counts blue, green, red; ANSI red, green, blue).
constexpr int Ansi_Colour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The text screen's 16 colours as the VGA shows them.
constexpr Screen_Cells::Colour Palette[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

// The distance is the sum of the squared differences of red, green and blue, so bits above the low
// 24 have no effect. For 0x808080, Palette[7] (0xAAAAAA) is 3 * 42 * 42 = 5292 away and Palette[8]
// (0x555555) is 3 * 43 * 43 = 5547, so the result is 7.
std::uint8_t Nearest(Screen_Cells::Colour colour) {
    const auto part = [](Screen_Cells::Colour c, int shift) {
        return static_cast<int>(c >> shift & 0xFF);
    };
    std::uint8_t best = 0;
    int best_distance = 0;
    for (std::uint8_t i = 0; i < 16; ++i) {
        int distance = 0;
        for (const int shift : {16, 8, 0}) {
            const int d = part(colour, shift) - part(Palette[i], shift);
            distance += d * d;
        }
        // Entry 0 sets the first distance to beat. After it only a strictly smaller one wins, so a
        // tie keeps the lower index.
        if (i == 0 || distance < best_distance) {
            best = i;
            best_distance = distance;
        }
    }
    return best;
}

// Bright colours use the terminal's 90 and 100 ranges, the others 30 and 40. Foreground 12 on
// background 1 gives 90 + 1 and 40 + 4, so "0;91;44". The leading 0 drops whatever attributes were
// set before, so the sequence does not depend on the last one.
std::string Colours(const Terminal_Cell& cell) {
    const int foreground = cell.Foreground & 15, background = cell.Background & 15;
    return "\x1b[0;" + std::to_string((foreground >= 8 ? 90 : 30) + Ansi_Colour[foreground & 7]) +
           ";" + std::to_string((background >= 8 ? 100 : 40) + Ansi_Colour[background & 7]) + "m";
}

// Writes one, two or three bytes, which covers code points up to 0xFFFF. 0xE9 becomes C3 A9, and
// Unknown_Cell (0xFFFD) becomes EF BF BD.
void Put_Utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Rows and columns count from 0 here but from 1 in the escape sequence, which takes the row first.
std::string Move_To(int row, int column) {
    return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
}

Terminal_Size Size_Of(int fd) {
    winsize size{};
    // The call fails when fd is not a terminal. The zeros returned then make Paint draw the text
    // at its full size.
    if (ioctl(fd, TIOCGWINSZ, &size) != 0)
        return {};
    return {size.ws_row, size.ws_col};
}

} // namespace

Pictures::Image Screen_Picture(Machine::Pc& machine) {
    Machine::Physical_Memory& memory = machine.Memory();
    if (memory.Has_Framebuffer()) {
        Pictures::Image image = Pictures::Blank(static_cast<int>(memory.Framebuffer_Width()),
                                                static_cast<int>(memory.Framebuffer_Height()));
        const auto pixels = memory.Pixels();
        for (std::size_t i = 0; i < image.Pixels.size(); ++i)
            image.Pixels[i] = pixels[i] & 0xFFFFFF;
        return image;
    }
    const auto text = memory.Text();
    const std::uint16_t position = machine.Crt().Cursor();
    std::optional<Pictures::Cursor> cursor;
    // A position past the last cell means no cursor is drawn. With 80 columns, position 165 is
    // column 5 of row 2.
    if (position < Text_Columns * Text_Rows)
        cursor = Pictures::Cursor{position % static_cast<int>(Text_Columns),
                                  position / static_cast<int>(Text_Columns)};
    return Pictures::Text_Screen({text.data(), text.size()}, Text_Columns, Text_Rows, cursor);
}

Terminal_Text From_Text_Buffer(std::span<const std::uint16_t> words, std::uint16_t cursor) {
    Terminal_Text text{static_cast<int>(Text_Columns), static_cast<int>(Text_Rows), {}, {}};
    // Words beyond the screen are ignored. When there are fewer, the cells left over keep the
    // blank default from the resize, so Cells has the full Columns * Rows entries that Paint
    // indexes.
    const std::size_t cells = std::min<std::size_t>(words.size(), Text_Columns * Text_Rows);
    text.Cells.resize(Text_Columns * Text_Rows);
    for (std::size_t i = 0; i < cells; ++i) {
        const std::uint16_t word = words[i];
        const char c = static_cast<char>(word & 0xFF);
        // The low byte is the character, the next four bits the foreground and the three above
        // them the background: 0x1F41 is 'A' in 15 on 1. The top bit, the VGA's blink bit, is
        // masked off. Codes from 128 up become '?' whether char is signed or not, as they are then
        // either negative or above 126.
        text.Cells[i] = {static_cast<char32_t>(c >= 32 && c < 127 ? c : (c == 0 ? ' ' : '?')),
                         static_cast<std::uint8_t>(word >> 8 & 15),
                         static_cast<std::uint8_t>(word >> 12 & 7)};
    }
    if (cursor < Text_Columns * Text_Rows)
        text.Cursor = Screen_Cells::Position{static_cast<int>(cursor % Text_Columns),
                                             static_cast<int>(cursor / Text_Columns)};
    return text;
}

Terminal_Text From_Framebuffer(const Screen_Cells::Text_Screen& screen) {
    Terminal_Text text{screen.Columns, screen.Rows, {}, {}};
    text.Cells.reserve(screen.Cells.size());
    // This return leaves Cursor empty, so Paint picks its rows by the last character that is not a
    // space. A coarse picture has none, so it is shown from its top row.
    if (!screen.Holds_Text()) {
        for (const Screen_Cells::Cell& cell : screen.Cells)
            text.Cells.push_back({' ', 7, Nearest(cell.Average)});
        return text;
    }
    for (const Screen_Cells::Cell& cell : screen.Cells) {
        if (!cell.Known)
            text.Cells.push_back({Unknown_Cell, 7, 0});
        else
            text.Cells.push_back(
                {cell.Character, Nearest(cell.Foreground), Nearest(cell.Background)});
    }
    text.Cursor = screen.Cursor;
    return text;
}

// Works out the part of the text that fits, compares it with what the last call left on the
// terminal, and returns only the difference. The new state is recorded here, so the caller must
// write the returned text in full and in order, or later differences start from a wrong picture.
std::string Terminal_Painter::Paint(const Terminal_Text& text, Terminal_Size size) {
    const int rows = size.Rows > 1 ? std::min(text.Rows, size.Rows - 1) : text.Rows;
    const int columns = size.Columns > 0 ? std::min(text.Columns, size.Columns) : text.Columns;
    const auto cell = [&](int column, int row) -> const Terminal_Cell& {
        return text.Cells[static_cast<std::size_t>(row) * static_cast<std::size_t>(text.Columns) +
                          static_cast<std::size_t>(column)];
    };
    // The rows shown end at the cursor's, or else at the last with anything but spaces on it.
    int anchor = 0;
    if (text.Cursor && text.Cursor->Row < text.Rows) {
        anchor = text.Cursor->Row;
    } else {
        for (int row = 0; row < text.Rows; ++row)
            for (int column = 0; column < text.Columns; ++column)
                if (cell(column, row).Character != ' ')
                    anchor = row;
    }
    // With the cursor on row 24 and 20 rows to show, top is 24 - 20 + 1 = 5, so rows 5 to 24 are
    // shown. An anchor within the first rows gives 0. As the anchor is a row of the text, top +
    // rows never passes text.Rows.
    const int top = std::max(0, anchor - rows + 1);

    std::vector<std::vector<Terminal_Cell>> shown(static_cast<std::size_t>(std::max(rows, 0)));
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column)
            shown[static_cast<std::size_t>(row)].push_back(cell(column, top + row));
    std::optional<Screen_Cells::Position> cursor;
    if (text.Cursor && text.Cursor->Row >= top && text.Cursor->Row < top + rows &&
        text.Cursor->Column < columns)
        cursor = Screen_Cells::Position{text.Cursor->Column, text.Cursor->Row - top};

    // A new terminal size clears the terminal; a text of another shape is drawn whole, and
    // what the last drawing showed beyond it is cleared.
    const bool clear = !started_ || size != size_;
    const std::size_t columns_before = rows_.empty() ? 0 : rows_.front().size();
    const bool reshaped = clear || shown.size() != rows_.size() ||
                          (!shown.empty() && shown.front().size() != columns_before);
    // The cursor is compared too, as it can move while every cell stays the same. In that case no
    // row is drawn below, and only the cursor sequences are sent.
    if (!reshaped && shown == rows_ && cursor == cursor_)
        return {};
    std::string out;
    if (clear)
        out += "\x1b[0m\x1b[2J";
    // The cursor is hidden while rows are drawn, so that it is not seen jumping about. It is
    // switched on again at the end only if it lies in the part shown.
    out += "\x1b[?25l";
    // Each drawing ends with a colour reset, so no colours can be assumed at the start, and the
    // first cell drawn sends its own.
    bool coloured = false;
    Terminal_Cell colours{};
    for (std::size_t row = 0; row < shown.size(); ++row) {
        // reshaped is tested first because rows_ may then have fewer rows than shown, and
        // rows_[row] would be out of range.
        if (!reshaped && shown[row] == rows_[row])
            continue;
        out += Move_To(static_cast<int>(row), 0);
        for (const Terminal_Cell& c : shown[row]) {
            // A space shows no foreground: it keeps the one in use.
            if (!coloured || c.Background != colours.Background ||
                (c.Foreground != colours.Foreground && c.Character != ' ')) {
                out += Colours(c);
                colours = c;
                coloured = true;
            }
            Put_Utf8(out, c.Character);
        }
        // When the text became narrower, the rest of the row still shows old cells. They are
        // erased in the default colours, and as that reset drops the current colours, the next row
        // has to send its own.
        if (!clear && shown[row].size() < columns_before) {
            out += "\x1b[0m\x1b[K";
            coloured = false;
        }
    }
    // Rows the last drawing had below the new last row are blanked. After a full clear there is
    // nothing left to blank.
    if (!clear)
        for (std::size_t row = shown.size(); row < rows_.size(); ++row)
            out += Move_To(static_cast<int>(row), 0) + "\x1b[0m\x1b[K";
    out += "\x1b[0m";
    if (cursor)
        out += Move_To(cursor->Row, cursor->Column) + "\x1b[?25h";
    started_ = true;
    size_ = size;
    rows_ = std::move(shown);
    cursor_ = cursor;
    return out;
}

std::string Terminal_Painter::Finish() const {
    if (!started_)
        return {};
    // rows_.size() counted from 0 is the row just below the drawing. The cursor is switched on
    // here because the last drawing may have left it hidden.
    return "\x1b[0m" + Move_To(static_cast<int>(rows_.size()), 0) + "\x1b[?25h\n";
}

void Terminal_Screen::Show(const Terminal_Text& text) {
    // The size is asked for at every drawing, which is how Paint learns that the terminal was
    // resized.
    const std::string out = painter_.Paint(text, Size_Of(fd_));
    if (!out.empty())
        Write_All(fd_, out);
}

void Terminal_Screen::Show_Text_Buffer(Machine::Pc& machine) {
    const auto text = machine.Memory().Text();
    const std::uint16_t cursor = machine.Crt().Cursor();
    // Most rounds change nothing: the words are compared before any drawing is made up.
    if (text_buffer_shown_ && cursor == cursor_ &&
        std::equal(text.begin(), text.end(), words_.begin(), words_.end())) {
        if (Size_Of(fd_) != painter_.Size()) // the terminal's size changed
            Show(From_Text_Buffer(words_, cursor_));
        return;
    }
    // The drawing is made from this copy, so the words compared in the next round are the ones
    // that were drawn.
    words_.assign(text.begin(), text.end());
    cursor_ = cursor;
    text_buffer_shown_ = true;
    Show(From_Text_Buffer(words_, cursor_));
}

// Returns false until a pixel other than black is seen, which tells Refresh to show the text
// buffer. From then on framebuffer_in_use_ stays set, so a screen that goes black again is still
// shown from the framebuffer until New_Machine.
bool Terminal_Screen::Show_Framebuffer(Machine::Pc& machine) {
    Machine::Physical_Memory& memory = machine.Memory();
    const auto pixels = memory.Pixels();
    if (!framebuffer_in_use_) {
        framebuffer_in_use_ = std::any_of(pixels.begin(), pixels.end(), [](std::uint32_t pixel) {
            return (pixel & 0xFFFFFF) != 0;
        });
        if (!framebuffer_in_use_)
            return false;
        // Emptying the copy makes the size test below fail, so the first picture is always
        // decoded.
        pixels_.clear();
    }
    if (pixels_.size() == pixels.size() &&
        std::memcmp(pixels_.data(), pixels.data(), pixels.size_bytes()) == 0) {
        // Decoding is skipped for unchanged pixels, but the text still goes through Paint, which
        // returns nothing unless the terminal needs it.
        Show(framebuffer_text_);
        return true;
    }
    pixels_.assign(pixels.begin(), pixels.end());
    const auto bytes = std::as_bytes(std::span<const std::uint32_t>(pixels_));
    std::string error;
    const std::optional<Screen_Cells::Text_Screen> screen =
        Screen_Cells::Decode({{reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()},
                              memory.Framebuffer_Width(),
                              memory.Framebuffer_Height(),
                              memory.Framebuffer_Pitch()},
                             Screen_Cells::Console_Font(), error);
    // A failed decode gives a text of no rows, for which Paint blanks the rows drawn before.
    framebuffer_text_ = screen ? From_Framebuffer(*screen) : Terminal_Text{};
    Show(framebuffer_text_);
    return true;
}

void Terminal_Screen::Refresh(Machine::Pc& machine, Refresh_When when) {
    if (machine.Memory().Has_Framebuffer()) {
        const auto now = std::chrono::steady_clock::now();
        // The limit covers the whole round: within 100 ms of the last look the text buffer is not
        // looked at either. A look asked for with Now also restarts the interval.
        if (when == Refresh_When::Due && now - looked_ < std::chrono::milliseconds(100))
            return;
        looked_ = now;
        if (Show_Framebuffer(machine))
            return;
    }
    Show_Text_Buffer(machine);
}

void Terminal_Screen::Finish() {
    const std::string out = painter_.Finish();
    if (!out.empty())
        Write_All(fd_, out);
}

} // namespace Vorn::Vorn_Boot
