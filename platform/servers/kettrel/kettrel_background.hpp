// Vorn.Kettrel.Background: what the display server draws where no surface has drawn. Without
// usable settings it is the weave, a 4 x 4 tile of black and white; a "background" branch of
// the settings gives a plain colour ("colour", #rrggbb) and over it an image ("image", a QOI
// file, decoded by libqoi) in a placement ("placement": "fill" scales it by the larger ratio
// and centres it). An image that cannot be decoded or a placement there is no such thing as
// leaves the plain colour. Pure: the leaves come in as bytes, read by the server.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace Vorn::Kettrel::Background {

using Pixel = std::uint32_t; // 16#00RRGGBB#

constexpr Pixel Black = 0x000000;
constexpr Pixel White = 0xFFFFFF;

// The weave's rows: in row y mod 4, pixel x is black when bit (x mod 4) of the mask is set.
constexpr std::uint8_t Weave_Masks[4] = {7, 13, 11, 14};

constexpr Pixel Weave(std::uint32_t x, std::uint32_t y) {
    return (Weave_Masks[y % 4] >> (x % 4) & 1) != 0 ? Black : White;
}

// Images larger than this (in pixels, or in bytes of their file) are not decoded.
constexpr std::uint64_t Max_Image_Pixels = 4096ull * 4096ull;
constexpr std::uint64_t Max_Image_File = 14 + 5 * Max_Image_Pixels + 8;

// A decoded image: its pixels row by row as 16#AARRGGBB#.
struct Image {
    std::uint32_t Width = 0;
    std::uint32_t Height = 0;
    std::vector<std::uint32_t> Pixels{};
};

// Why a QOI file was refused, or OK.
enum class Image_Error : std::uint8_t {
    OK,
    TOO_SHORT,     // not even a header and the end marker
    NOT_QOI,       // the magic, the channels or the colour space are not QOI's
    EMPTY,         // a width or a height of 0
    TOO_LARGE,     // more pixels than Max_Image_Pixels
    ENDS_EARLY,    // the chunks describe fewer pixels than the header says
    NO_END_MARKER, // the chunks do not end just before the end marker
};

// Checks that the bytes are a whole QOI image of the size its header gives, then decodes it.
Image_Error Decode(std::span<const std::uint8_t> bytes, Image& image);

enum class Kind : std::uint8_t { WEAVE, COLOUR };

struct Background {
    Kind Base = Kind::WEAVE;
    Pixel Colour = 0;
    std::optional<Image> Picture{}; // drawn over the base, placed to fill the root
};

// The background of the leaves given (each missing when the settings have none): a colour
// that is not "#rrggbb" on one line counts as missing; the image is used only when it decodes
// and the placement is "fill" (or missing).
Background From_Settings(std::optional<std::span<const std::uint8_t>> colour,
                         std::optional<std::span<const std::uint8_t>> image,
                         std::optional<std::span<const std::uint8_t>> placement);

// The background laid out on a root of a size: which image pixel every column and row shows.
class Painter {
  public:
    Painter() = default;
    Painter(const Background& background, std::uint32_t width, std::uint32_t height);

    Pixel At(std::uint32_t x, std::uint32_t y) const;
    // Writes the pixels of x .. x + width - 1 of row y into the row (width pixels).
    void Row(std::uint32_t x, std::uint32_t y, std::span<Pixel> row) const;

  private:
    const Background* background_ = nullptr;
    std::vector<std::uint32_t> columns_{}; // image column of each root column
    std::vector<std::uint32_t> rows_{};    // image row of each root row
};

// The image pixel (16#AARRGGBB#) blended over the base pixel by its alpha, rounded.
Pixel Blend(std::uint32_t image_pixel, Pixel base);

} // namespace Vorn::Kettrel::Background
