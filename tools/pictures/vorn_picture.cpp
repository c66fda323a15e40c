// vorn-picture: draws a screen as a PNG file.
//
//   vorn-picture text FILE OUT.png [COLUMNSxROWS]
//       the lines of FILE as a text console grid in the console font (80x25 unless given)
//   vorn-picture vga FILE OUT.png [COLUMNSxROWS] [--cursor POSITION]
//       FILE's bytes as VGA text words (character, then attribute), 80x25 unless given; the
//       cursor at a word position as the CRT controller's registers 14 and 15 hold it
//   vorn-picture canvas FILE WIDTHxHEIGHT OUT.png
//       FILE's pixels, 32-bit little-endian words 16#00RRGGBB#, row after row
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "tools/pictures/pictures.hpp"

namespace {

using namespace Vorn;

int Usage() {
    std::fputs("usage: vorn-picture text FILE OUT.png [COLUMNSxROWS]\n"
               "       vorn-picture vga FILE OUT.png [COLUMNSxROWS] [--cursor POSITION]\n"
               "       vorn-picture canvas FILE WIDTHxHEIGHT OUT.png\n",
               stderr);
    return 2;
}

bool Read_File(const std::string& path, std::vector<std::uint8_t>& bytes) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return !file.bad();
}

// "WxH" with both between 1 and 16384.
bool Size(const std::string& text, int& width, int& height) {
    unsigned w = 0, h = 0;
    char end = 0;
    if (std::sscanf(text.c_str(), "%5ux%5u%c", &w, &h, &end) != 2 || w == 0 || h == 0 ||
        w > 16384 || h > 16384)
        return false;
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

int Write(const Pictures::Image& image, const std::string& out) {
    std::string error;
    if (!Pictures::Write_Png(out, image, error)) {
        std::fprintf(stderr, "vorn-picture: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() < 3)
        return Usage();
    const std::string& mode = args[0];
    std::vector<std::uint8_t> bytes;
    if (!Read_File(args[1], bytes)) {
        std::fprintf(stderr, "vorn-picture: %s cannot be read\n", args[1].c_str());
        return 1;
    }
    if (mode == "canvas") {
        int width = 0, height = 0;
        if (args.size() != 4 || !Size(args[2], width, height))
            return Usage();
        const std::size_t pixels =
            static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
        if (bytes.size() < pixels * 4) {
            std::fprintf(stderr, "vorn-picture: %s holds %zu bytes, not the %zu of %dx%d pixels\n",
                         args[1].c_str(), bytes.size(), pixels * 4, width, height);
            return 1;
        }
        Pictures::Image image = Pictures::Blank(width, height);
        for (std::size_t i = 0; i < pixels; ++i)
            image.Pixels[i] = (Pictures::Pixel{bytes[4 * i + 2]} << 16 |
                               Pictures::Pixel{bytes[4 * i + 1]} << 8 | bytes[4 * i]);
        return Write(image, args[3]);
    }
    int columns = 80, rows = 25;
    std::optional<unsigned> cursor;
    for (std::size_t i = 3; i < args.size(); ++i) {
        unsigned position = 0;
        char end = 0;
        if (args[i] == "--cursor" && mode == "vga" && i + 1 < args.size() &&
            std::sscanf(args[i + 1].c_str(), "%u%c", &position, &end) == 1) {
            cursor = position;
            ++i;
        } else if (!Size(args[i], columns, rows)) {
            return Usage();
        }
    }
    if (mode == "text") {
        std::vector<std::string> lines(1);
        for (const std::uint8_t byte : bytes) {
            if (byte == '\n')
                lines.emplace_back();
            else if (byte != '\r')
                lines.back().push_back(static_cast<char>(byte));
        }
        return Write(Pictures::Text_Lines(lines, columns, rows), args[2]);
    }
    if (mode == "vga") {
        std::vector<std::uint16_t> words(bytes.size() / 2);
        for (std::size_t i = 0; i < words.size(); ++i)
            words[i] = static_cast<std::uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
        std::optional<Pictures::Cursor> at;
        if (cursor)
            at = Pictures::Cursor{static_cast<int>(*cursor % static_cast<unsigned>(columns)),
                                  static_cast<int>(*cursor / static_cast<unsigned>(columns))};
        return Write(Pictures::Text_Screen(words, columns, rows, at), args[2]);
    }
    return Usage();
}
