// Drawing on a block of 32-bit pixels in memory (a mapped screen surface): rectangles filled,
// copied and inverted, single pixels set and read. Everything clips to the pixel area and
// nothing allocates.
#pragma once

#include <cstdint>

namespace Vorn::Drawing {

// 16#00RRGGBB#.
using Pixel = std::uint32_t;

// Pixels the caller owns: pixel (x, y) is word y * Stride + x. Width, Height and Stride are
// naturals; a negative Width or Height draws nothing.
struct Canvas {
    Pixel* Pixels = nullptr;
    int Width = 0;
    int Height = 0;
    int Stride = 0;
};

struct Rectangle {
    int X = 0;
    int Y = 0;
    int Width = 0;
    int Height = 0;

    bool Empty() const { return Width <= 0 || Height <= 0; }
    friend bool operator==(const Rectangle&, const Rectangle&) = default;
};

inline constexpr Rectangle Empty_Rectangle{};

// A canvas whose rows follow each other without a gap (Stride = Width).
Canvas To_Canvas(Pixel* pixels, int width, int height);

// Red * 65536 + Green * 256 + Blue; each component 0 to 255 (precondition).
Pixel Rgb(int red, int green, int blue);

// The part of the rectangle inside 0 <= x < width, 0 <= y < height; (0, 0, 0, 0) if none.
Rectangle Clip(Rectangle rectangle, int width, int height);

void Fill(const Canvas& canvas, Rectangle rectangle, Pixel pixel);
// Every pixel xor 16#FFFFFF#; twice restores the pixels.
void Invert(const Canvas& canvas, Rectangle rectangle);
// Moves the pixels of source to the rectangle at (x, y) of the same canvas; they may overlap.
void Copy(const Canvas& canvas, Rectangle source, int x, int y);
// Copies the pixels of source in one canvas to (x, y) of another, clipped on both sides.
void Copy_To(const Canvas& from, Rectangle source, const Canvas& to, int x, int y);
// A position outside the canvas is ignored.
void Set_Pixel(const Canvas& canvas, int x, int y, Pixel pixel);
// Precondition: 0 <= x < Width and 0 <= y < Height.
Pixel Get_Pixel(const Canvas& canvas, int x, int y);

} // namespace Vorn::Drawing
