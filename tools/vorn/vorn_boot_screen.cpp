// Screen pictures and the terminal drawing.
#include "tools/vorn/vorn_boot_screen.hpp"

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

std::string Colours(std::uint8_t attribute) {
    const int foreground = attribute & 15, background = attribute >> 4 & 7;
    return "\x1b[0;" + std::to_string((foreground >= 8 ? 90 : 30) + Ansi_Colour[foreground & 7]) +
           ";" + std::to_string(40 + Ansi_Colour[background]) + "m";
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
    if (position < Text_Columns * Text_Rows)
        cursor = Pictures::Cursor{position % static_cast<int>(Text_Columns),
                                  position / static_cast<int>(Text_Columns)};
    return Pictures::Text_Screen({text.data(), text.size()}, Text_Columns, Text_Rows, cursor);
}

void Terminal_Screen::Refresh(Machine::Pc& machine) {
    const auto text = machine.Memory().Text();
    const std::uint16_t cursor = machine.Crt().Cursor();
    if (started_ && std::equal(text.begin(), text.end(), shown_.begin(), shown_.end()) &&
        cursor == cursor_)
        return;
    std::string out;
    if (!started_)
        out += "\x1b[2J";
    out += "\x1b[?25l";
    int attribute = -1;
    for (std::uint32_t row = 0; row < Text_Rows; ++row) {
        const std::size_t first = row * Text_Columns;
        if (started_ && std::equal(text.begin() + first, text.begin() + first + Text_Columns,
                                   shown_.begin() + static_cast<std::ptrdiff_t>(first)))
            continue;
        out += "\x1b[" + std::to_string(row + 1) + ";1H";
        for (std::uint32_t column = 0; column < Text_Columns; ++column) {
            const std::uint16_t word = text[first + column];
            if ((word >> 8) != attribute) {
                attribute = word >> 8;
                out += Colours(static_cast<std::uint8_t>(attribute));
            }
            const char c = static_cast<char>(word & 0xFF);
            out += c >= 32 && c < 127 ? c : (c == 0 ? ' ' : '?');
        }
    }
    out += "\x1b[0m";
    if (cursor < Text_Columns * Text_Rows)
        out += "\x1b[" + std::to_string(cursor / Text_Columns + 1) + ";" +
               std::to_string(cursor % Text_Columns + 1) + "H\x1b[?25h";
    Write_All(fd_, out);
    shown_.assign(text.begin(), text.end());
    cursor_ = cursor;
    started_ = true;
}

void Terminal_Screen::Finish() {
    if (started_)
        Write_All(fd_, "\x1b[0m\x1b[" + std::to_string(Text_Rows + 1) + ";1H\x1b[?25h\n");
}

} // namespace Vorn::Vorn_Boot
