// The boot surface's framebuffer unit: the boot tag read as outside bytes, and damaged boxes
// copied onto a framebuffer whose pitch is wider than its rows, never outside either picture.
#include "platform/servers/screen/screen_framebuffer.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {

namespace Frame = Vorn::Screen_Driver::Framebuffer;

// Builds a tag with the fields at the offsets Read_Tag uses. The defaults describe a format it
// accepts, so a test changes just the value it is about.
std::array<std::uint8_t, 32> Tag(std::uint64_t address, std::uint32_t pitch, std::uint32_t width,
                                 std::uint32_t height, std::uint8_t bits = 32,
                                 std::uint8_t type = 1) {
    std::array<std::uint8_t, 32> tag{};
    const auto put = [&](std::size_t at, std::uint64_t value, int size) {
        for (int i = 0; i < size; ++i)
            tag[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    // Read_Tag does not look at these first eight bytes; they only fill out the tag.
    put(0, 8, 4);
    put(4, 32, 4);
    put(8, address, 8);
    put(16, pitch, 4);
    put(20, width, 4);
    put(24, height, 4);
    tag[28] = bits;
    tag[29] = type;
    return tag;
}

// The picture ends at 0xFD000000 + 2560 * 480 = 0xFD12C000, below 4 GiB, and the pitch is exactly
// 640 * 4, the narrowest allowed.
TEST(Screen_Framebuffer, ATagOfThirtyTwoBitDirectColourIsRead) {
    const auto tag = Tag(0xFD000000, 2560, 640, 480);
    const auto description = Frame::Read_Tag(tag);
    ASSERT_TRUE(description.has_value());
    EXPECT_EQ(description->Address, 0xFD000000u);
    EXPECT_EQ(description->Pitch, 2560u);
    EXPECT_EQ(description->Width, 640u);
    EXPECT_EQ(description->Height, 480u);
}

TEST(Screen_Framebuffer, TagsThatLieOrEndEarlyAreRefused) {
    struct Case {
        const char* What;
        std::array<std::uint8_t, 32> Bytes;
        std::size_t Length;
    };
    // Several cases sit right at a limit: 29 bytes is one short of the type, 2556 is one pixel
    // short of a row, 16385 is one past Largest_Side, and 0xFFFF0000 + 1228800 passes 4 GiB though
    // the address itself does not. The 16-bit case is refused for its depth before its pitch is
    // compared.
    const std::vector<Case> cases{
        {"ends before its type", Tag(0xFD000000, 2560, 640, 480), 29},
        {"16 bits per pixel", Tag(0xFD000000, 1280, 640, 480, 16), 32},
        {"indexed colour", Tag(0xFD000000, 2560, 640, 480, 32, 0), 32},
        {"address past 4 GiB", Tag(0x1'0000'0000, 2560, 640, 480), 32},
        {"picture past 4 GiB", Tag(0xFFFF0000, 2560, 640, 480), 32},
        {"pitch narrower than a row", Tag(0xFD000000, 2556, 640, 480), 32},
        {"no width", Tag(0xFD000000, 2560, 0, 480), 32},
        {"too high", Tag(0xFD000000, 2560, 640, 16385), 32},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(Frame::Read_Tag(std::span(c.Bytes).first(c.Length)).has_value()) << c.What;
}

TEST(Screen_Framebuffer, ClipCutsWithoutWrapping) {
    // Column 640 is the first one outside a picture 640 wide.
    EXPECT_TRUE(Frame::Clip(640, 0, 1, 1, 640, 480).Empty());
    // 600 + 0xFFFFFFFF would wrap in 32 bits; cutting by what is left gives 640 - 600 = 40 and 480
    // - 470 = 10.
    const Frame::Box cut = Frame::Clip(600, 470, 0xFFFFFFFF, 0xFFFFFFF0, 640, 480);
    EXPECT_EQ(cut.X, 600u);
    EXPECT_EQ(cut.Width, 40u);
    EXPECT_EQ(cut.Height, 10u);
}

TEST(Screen_Framebuffer, ACopyLandsInTheBoxRowByRowAtThePitch) {
    constexpr std::uint32_t width = 4, height = 3, pitch = 24; // 8 bytes of padding a row
    std::vector<Frame::Pixel> pixels(width * height);
    // Each pixel holds 0x100 plus its index, so a value found in the target tells which source
    // pixel it came from.
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = 0x100 + static_cast<Frame::Pixel>(i);
    // 0xEE marks bytes that the copy has not written.
    std::vector<std::uint8_t> target(pitch * height, 0xEE);
    const Frame::Description framebuffer{0, pitch, width, height};
    // The box of 100 x 100 at (1, 1) is cut to 3 x 2, so row 0 and column 0 must keep their marks.
    Frame::Copy(pixels, width, height, {1, 1, 100, 100}, target.data(), framebuffer);
    const auto at = [&](std::uint32_t x, std::uint32_t y) {
        Frame::Pixel value = 0;
        for (int b = 3; b >= 0; --b)
            value = value << 8 | target[y * pitch + x * 4 + static_cast<std::uint32_t>(b)];
        return value;
    };
    EXPECT_EQ(at(0, 0), 0xEEEEEEEEu);
    EXPECT_EQ(at(0, 1), 0xEEEEEEEEu);
    // Pixel (1, 1) has index 1 * 4 + 1 = 5, and (3, 2) below has 2 * 4 + 3 = 11, or 0x0B.
    EXPECT_EQ(at(1, 1), 0x105u);
    EXPECT_EQ(at(3, 2), 0x10Bu);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t b = width * 4; b < pitch; ++b)
            EXPECT_EQ(target[y * pitch + b], 0xEE) << "padding of row " << y;
}

// Four pixels are claimed but three are held, so Copy returns before it writes. The target is
// large enough for the whole box, which leaves the source size as the only reason to stop.
TEST(Screen_Framebuffer, ACopyFromPixelsSmallerThanTheySayDoesNothing) {
    std::vector<Frame::Pixel> pixels(3);
    std::vector<std::uint8_t> target(64, 0xEE);
    Frame::Copy(pixels, 4, 1, {0, 0, 4, 1}, target.data(), {0, 16, 4, 4});
    EXPECT_EQ(target[0], 0xEE);
}

} // namespace
