// The background's settings, the QOI images it decodes and the pixels it draws.
#include "platform/servers/kettrel/kettrel_background.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "library/configuration/configuration_text.hpp"

#define QOI_IMPLEMENTATION
#define QOI_NO_STDIO
#include <qoi.h>

namespace Vorn::Kettrel::Background {

namespace {

namespace Text = Configuration_Text;

constexpr std::size_t Header_Size = 14;
constexpr std::uint8_t End_Marker[8] = {0, 0, 0, 0, 0, 0, 0, 1};

std::uint32_t Big_Endian(std::span<const std::uint8_t> bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
           std::uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
}

// Walks the chunks without decoding them: they must give at least the header's pixel count
// and end exactly where the end marker begins, so that nothing is made up for missing data.
Image_Error Check_Chunks(std::span<const std::uint8_t> bytes, std::uint64_t pixels) {
    const std::size_t end = bytes.size() - sizeof End_Marker;
    std::size_t at = Header_Size;
    std::uint64_t count = 0;
    while (count < pixels) {
        if (at >= end)
            return Image_Error::ENDS_EARLY;
        const std::uint8_t tag = bytes[at];
        std::size_t size = 1;
        std::uint64_t covered = 1;
        if (tag == 0xFE)
            size = 4;
        else if (tag == 0xFF)
            size = 5;
        else if ((tag & 0xC0) == 0x80)
            size = 2;
        else if ((tag & 0xC0) == 0xC0)
            covered = (tag & 0x3F) + 1u;
        if (size > end - at)
            return Image_Error::ENDS_EARLY;
        at += size;
        count += covered;
    }
    if (at != end || std::memcmp(bytes.data() + end, End_Marker, sizeof End_Marker) != 0)
        return Image_Error::NO_END_MARKER;
    return Image_Error::OK;
}

// The one line of a leaf, or nothing when the leaf is not one line.
std::optional<std::string> Line_Of(std::optional<std::span<const std::uint8_t>> leaf) {
    if (!leaf)
        return std::nullopt;
    try {
        return Text::Leaf_Line(*leaf);
    } catch (const Text::Format_Error&) {
        return std::nullopt;
    }
}

// Rounds to the nearest of a / b for b > 0.
constexpr std::uint32_t Rounded(std::uint32_t a, std::uint32_t b) {
    return (a + b / 2) / b;
}

} // namespace

Image_Error Decode(std::span<const std::uint8_t> bytes, Image& image) {
    image = {};
    if (bytes.size() < Header_Size + sizeof End_Marker)
        return Image_Error::TOO_SHORT;
    if (bytes.size() > Max_Image_File)
        return Image_Error::TOO_LARGE;
    if (bytes[0] != 'q' || bytes[1] != 'o' || bytes[2] != 'i' || bytes[3] != 'f' || bytes[12] < 3 ||
        bytes[12] > 4 || bytes[13] > 1)
        return Image_Error::NOT_QOI;
    const std::uint32_t width = Big_Endian(bytes, 4);
    const std::uint32_t height = Big_Endian(bytes, 8);
    if (width == 0 || height == 0)
        return Image_Error::EMPTY;
    const std::uint64_t pixels = std::uint64_t{width} * height;
    if (pixels > Max_Image_Pixels)
        return Image_Error::TOO_LARGE;
    if (const Image_Error checked = Check_Chunks(bytes, pixels); checked != Image_Error::OK)
        return checked;

    qoi_desc description{};
    const std::unique_ptr<std::uint8_t, decltype(&std::free)> decoded(
        static_cast<std::uint8_t*>(
            qoi_decode(bytes.data(), static_cast<int>(bytes.size()), &description, 4)),
        &std::free);
    if (!decoded || description.width != width || description.height != height)
        return Image_Error::NOT_QOI;
    image.Width = width;
    image.Height = height;
    image.Pixels.resize(static_cast<std::size_t>(pixels));
    const std::uint8_t* p = decoded.get();
    for (std::uint32_t& pixel : image.Pixels) {
        pixel =
            std::uint32_t{p[3]} << 24 | std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
        p += 4;
    }
    return Image_Error::OK;
}

Background From_Settings(std::optional<std::span<const std::uint8_t>> colour,
                         std::optional<std::span<const std::uint8_t>> image,
                         std::optional<std::span<const std::uint8_t>> placement) {
    Background background;
    if (const std::optional<std::string> line = Line_Of(colour)) {
        try {
            background.Colour = Text::To_Colour(*line);
            background.Base = Kind::COLOUR;
        } catch (const Text::Format_Error&) {
        }
    }
    if (!image)
        return background;
    if (placement) {
        const std::optional<std::string> line = Line_Of(placement);
        try {
            if (!line || Text::To_Position(*line, "fill") != 1)
                return background;
        } catch (const Text::Format_Error&) {
            return background;
        }
    }
    Image decoded;
    if (Decode(*image, decoded) == Image_Error::OK)
        background.Picture = std::move(decoded);
    return background;
}

Pixel Blend(std::uint32_t image_pixel, Pixel base) {
    const std::uint32_t alpha = image_pixel >> 24;
    Pixel out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const std::uint32_t over = image_pixel >> shift & 0xFF;
        const std::uint32_t under = base >> shift & 0xFF;
        out |= Rounded(over * alpha + under * (255 - alpha), 255) << shift;
    }
    return out;
}

// Fill: the image is scaled by the larger of the two ratios and centred, so it covers the root
// and the overhanging sides are cut. Each root pixel shows the image pixel under its centre.
Painter::Painter(const Background& background, std::uint32_t width, std::uint32_t height)
    : background_(&background) {
    if (!background.Picture || width == 0 || height == 0)
        return;
    const std::uint64_t w = background.Picture->Width, h = background.Picture->Height;
    const std::uint64_t W = width, H = height;
    columns_.resize(width);
    rows_.resize(height);
    // Root wider in proportion than the image: the width fills and the height is cut, else
    // the other way round. Along the cut side the centre of root pixel i maps to
    // ((2i + 1) * n + N' - N * n') / (2 N') with N' the filling side's root length.
    const bool width_fills = W * h >= H * w;
    for (std::uint64_t x = 0; x < W; ++x) {
        const std::uint64_t at =
            width_fills ? (2 * x + 1) * w / (2 * W) : ((2 * x + 1) * h + w * H - W * h) / (2 * H);
        columns_[x] = static_cast<std::uint32_t>(std::min<std::uint64_t>(at, w - 1));
    }
    for (std::uint64_t y = 0; y < H; ++y) {
        const std::uint64_t at =
            width_fills ? ((2 * y + 1) * w + h * W - H * w) / (2 * W) : (2 * y + 1) * h / (2 * H);
        rows_[y] = static_cast<std::uint32_t>(std::min<std::uint64_t>(at, h - 1));
    }
}

Pixel Painter::At(std::uint32_t x, std::uint32_t y) const {
    if (background_ == nullptr)
        return Weave(x, y);
    const Pixel base = background_->Base == Kind::COLOUR ? background_->Colour : Weave(x, y);
    if (!background_->Picture || x >= columns_.size() || y >= rows_.size())
        return base;
    const Image& image = *background_->Picture;
    return Blend(image.Pixels[std::size_t{rows_[y]} * image.Width + columns_[x]], base);
}

void Painter::Row(std::uint32_t x, std::uint32_t y, std::span<Pixel> row) const {
    for (std::size_t i = 0; i < row.size(); ++i)
        row[i] = At(x + static_cast<std::uint32_t>(i), y);
}

} // namespace Vorn::Kettrel::Background
