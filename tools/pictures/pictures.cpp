// Screens drawn into pixels with the console font, and pixels to and from PNG files through
// libpng's simplified interface (which reports failures in the image record, never by a jump).
#include "tools/pictures/pictures.hpp"

#include <png.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "library/console/drawing_text.hpp"

namespace Vorn::Pictures {

namespace {

// Colours as 0xRRGGBB, indexed by the four bits of a VGA attribute: 1 is blue, 2 green, 4 red and
// 8 bright. Index 6 breaks the pattern, being brown (0xAA5500) and not dark yellow.
constexpr std::array<Pixel, 16> Palette{
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

// A space (0x20) with attribute 0x07, light grey on black.
constexpr std::uint16_t Blank_Word = 0x0720;

// Turns a negative size into 0, where a plain cast would make it a huge one.
std::size_t Count(int n) {
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

} // namespace

// Negative sizes become 0, and Pixels holds exactly Width * Height entries, row after row, which
// Write_Png checks for.
Image Blank(int width, int height, Pixel pixel) {
    Image image;
    image.Width = std::max(width, 0);
    image.Height = std::max(height, 0);
    image.Pixels.assign(Count(image.Width) * Count(image.Height), pixel);
    return image;
}

// Copies row by row because a canvas row may be longer than its visible width. With a width of 640
// and a stride of 656, row 2 starts at 1312 in the canvas and at 1280 in the image.
Image From_Canvas(const Drawing::Canvas& canvas) {
    Image image = Blank(canvas.Width, canvas.Height);
    for (int y = 0; y < image.Height; ++y)
        std::copy_n(canvas.Pixels + Count(y) * Count(canvas.Stride), Count(image.Width),
                    image.Pixels.begin() +
                        static_cast<std::ptrdiff_t>(Count(y) * Count(image.Width)));
    return image;
}

// The mask keeps any index inside the table: 18 gives colour 2.
Pixel Vga_Colour(int index) {
    return Palette[static_cast<std::size_t>(index) & 15];
}

Image Text_Screen(std::span<const std::uint16_t> words, int columns, int rows,
                  std::optional<Cursor> cursor) {
    columns = std::max(columns, 0);
    rows = std::max(rows, 0);
    Image image = Blank(columns * Drawing::Text::Cell_Width, rows * Drawing::Text::Cell_Height);
    const Drawing::Canvas canvas = image.Canvas();
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            const std::size_t at = Count(row) * Count(columns) + Count(column);
            // Cells beyond the end of words are drawn blank, so a short span is allowed.
            const std::uint16_t word = at < words.size() ? words[at] : Blank_Word;
            // For the word 0x1F41 the character is 0x41, the foreground 15 (white) and the
            // background 1 (blue). The background has three bits, so the top bit of the attribute
            // is ignored.
            const int attribute = word >> 8;
            Drawing::Text::Draw_Character(canvas, column, row, static_cast<std::uint8_t>(word),
                                          Vga_Colour(attribute & 15),
                                          Vga_Colour(attribute >> 4 & 7));
        }
    }
    // Drawn after the cells, which would otherwise paint over it. A cursor outside the screen is
    // left out.
    if (cursor && cursor->Column >= 0 && cursor->Column < columns && cursor->Row >= 0 &&
        cursor->Row < rows)
        Drawing::Text::Draw_Cursor(canvas, cursor->Column, cursor->Row);
    return image;
}

// Bold reverse is 0x7F, white on grey, since merely adding the bright bit to 0x70 would give dark
// grey letters.
std::uint8_t Cell_Attribute(const Text_Console::Cell& cell) {
    if (cell.Reverse)
        return cell.Bold ? 0x7F : 0x70;
    return cell.Bold ? 0x0F : 0x07;
}

Image Text_Lines(std::span<const std::string> lines, int columns, int rows) {
    std::vector<std::uint16_t> words(Count(columns) * Count(rows), Blank_Word);
    for (std::size_t row = 0; row < lines.size() && row < Count(rows); ++row) {
        const std::string& line = lines[row];
        // Text past the last column is dropped. The byte is made unsigned before it joins the
        // attribute, because a negative char would be sign-extended and overwrite the attribute
        // with ones.
        for (std::size_t column = 0; column < line.size() && column < Count(columns); ++column)
            words[row * Count(columns) + column] =
                static_cast<std::uint16_t>(0x0700 | static_cast<std::uint8_t>(line[column]));
    }
    return Text_Screen(words, columns, rows);
}

bool Write_Png(const std::string& path, const Image& image, std::string& error) {
    // libpng is given a bare pointer and trusts the sizes, so the pixel count must match them or
    // it would read past the buffer.
    if (image.Width <= 0 || image.Height <= 0 ||
        image.Pixels.size() != Count(image.Width) * Count(image.Height)) {
        error = path + ": an image of " + std::to_string(image.Width) + " x " +
                std::to_string(image.Height) + " pixels cannot be written";
        return false;
    }
    std::vector<std::uint8_t> bytes(image.Pixels.size() * 3);
    for (std::size_t i = 0; i < image.Pixels.size(); ++i) {
        bytes[3 * i] = static_cast<std::uint8_t>(image.Pixels[i] >> 16);
        bytes[3 * i + 1] = static_cast<std::uint8_t>(image.Pixels[i] >> 8);
        bytes[3 * i + 2] = static_cast<std::uint8_t>(image.Pixels[i]);
    }
    // The simplified interface needs the record zeroed and its version set before the first call.
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.Width);
    png.height = static_cast<png_uint_32>(image.Height);
    png.format = PNG_FORMAT_RGB;
    if (png_image_write_to_file(&png, path.c_str(), 0, bytes.data(), 0, nullptr) == 0) {
        error = path + ": " + png.message;
        png_image_free(&png);
        return false;
    }
    return true;
}

std::optional<Image> Read_Png(const std::string& path, std::string& error) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&png, path.c_str()) == 0) {
        error = path + ": " + png.message;
        png_image_free(&png);
        return std::nullopt;
    }
    // Set between the two read calls, because it decides both the buffer size and the conversion:
    // grey or palette files also arrive as three bytes per pixel. Transparent parts are blended
    // onto the zeroed buffer, that is, onto black.
    png.format = PNG_FORMAT_RGB;
    // The sizes come from the file: refuse a picture too big to hold rather than wrap.
    constexpr png_uint_32 most = 1u << 14;
    // 16384 itself is still accepted; at that size both ways the buffer takes 805306368 bytes,
    // which fits in 32 bits.
    if (png.width == 0 || png.height == 0 || png.width > most || png.height > most) {
        error = path + ": a picture of " + std::to_string(png.width) + " x " +
                std::to_string(png.height) + " pixels is not read";
        // The read has begun but will not be finished, so libpng's state must be released here.
        png_image_free(&png);
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes(PNG_IMAGE_SIZE(png));
    if (png_image_finish_read(&png, nullptr, bytes.data(), 0, nullptr) == 0) {
        error = path + ": " + png.message;
        png_image_free(&png);
        return std::nullopt;
    }
    Image image = Blank(static_cast<int>(png.width), static_cast<int>(png.height));
    for (std::size_t i = 0; i < image.Pixels.size(); ++i)
        image.Pixels[i] =
            Pixel{bytes[3 * i]} << 16 | Pixel{bytes[3 * i + 1]} << 8 | bytes[3 * i + 2];
    return image;
}

std::string Difference(const Image& got, const Image& expected) {
    const auto size = [](const Image& i) {
        return std::to_string(i.Width) + " x " + std::to_string(i.Height);
    };
    // Sizes are compared first, since the loop below uses one index for both images.
    if (got.Width != expected.Width || got.Height != expected.Height)
        return "the picture is " + size(got) + " pixels, not " + size(expected);
    std::size_t differ = 0;
    std::size_t first = 0;
    for (std::size_t i = 0; i < got.Pixels.size(); ++i) {
        // The count rises just for differing pixels, and first is set while it is still 0:
        // differences at 5 and 9 leave first at 5 and differ at 2.
        if (got.Pixels[i] != expected.Pixels[i] && differ++ == 0)
            first = i;
    }
    if (differ == 0)
        return "the same";
    char colours[64];
    std::snprintf(colours, sizeof colours, "16#%06X# where 16#%06X# was expected",
                  static_cast<unsigned>(got.Pixels[first]),
                  static_cast<unsigned>(expected.Pixels[first]));
    // Not 0 here, as a differing pixel was found. With a width of 640, index 1285 is reported as
    // (5, 2).
    const std::size_t width = Count(got.Width);
    return std::to_string(differ) + " pixels differ, the first at (" +
           std::to_string(first % width) + ", " + std::to_string(first / width) + "): " + colours;
}

// Returns a sentence for the test's output in either case, so a picture that cannot be saved is
// reported and not thrown.
std::string Save_For_Test(std::string_view name, const Image& image) {
    const char* build = std::getenv("VORN_BUILD");
    const std::string folder = std::string(build != nullptr ? build : ".") + "/pictures";
    // A folder left by an earlier run is fine. mkdir makes one level, so the build folder must
    // already exist.
    if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
        return "no picture: " + folder + ": " + std::strerror(errno);
    const std::string path = folder + "/" + std::string(name) + ".png";
    std::string error;
    if (!Write_Png(path, image, error))
        return "no picture: " + error;
    return "the picture is " + path;
}

} // namespace Vorn::Pictures
