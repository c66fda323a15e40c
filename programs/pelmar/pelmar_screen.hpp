// Pelmar.Screen: the console screen of the surface console and of the window terminal, the text
// console's two grids over a pixel surface served by another process (the boot surface, or a
// window of the display server). Cells are drawn as 8 x 16 glyphs straight into the surface's
// mapped pixels, the cursor is an inverted bar over the two bottom pixel rows of its cell, and
// what changed is told to the surface in as few Damage calls as it can: per text row the
// columns drawn since the last report, rows with the same columns merged into one call.
//
// The surface is reached through Surface_Port, so that the screen's rules can be checked on
// pixels in memory; Vorn::Pelmar::Surface gives the real one (the surface client, its event
// stream, the shared mapping of its buffer).
#pragma once

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "library/console/drawing.hpp"
#include "library/console/text_console.hpp"
#include "library/console/text_console_screens.hpp"

namespace Vorn::Pelmar::Screen {

constexpr int Max_Columns = 256;
constexpr int Max_Rows = 128;
constexpr int Max_Lock_Rows = 16;

constexpr Drawing::Pixel Normal_Colour = 0xAAAAAA;
constexpr Drawing::Pixel Bold_Colour = 0xFFFFFF;
constexpr Drawing::Pixel Background = 0;

// A cap number, as the kernel's invocation record holds it.
using Cap = std::uint32_t;

struct Surface_Size {
    std::uint32_t Width = 0;
    std::uint32_t Height = 0;
};

// The surface's pixels as mapped: their address and how many bytes may be written there.
struct Mapped_Buffer {
    Drawing::Pixel* Pixels = nullptr;
    std::size_t Bytes = 0;
};

// What the screen needs of a surface. Each call may raise the surface's or the mapping's error.
class Surface_Port {
  public:
    virtual ~Surface_Port() = default;
    // Sets the surface client up on the cap and takes the reader of its event stream.
    virtual void Attach(Cap surface) = 0;
    virtual Surface_Size Get_Size() = 0;
    // Maps the surface's pixel buffer writable.
    virtual Mapped_Buffer Map_Buffer() = 0;
    virtual void Unmap_Buffer(Mapped_Buffer buffer) = 0;
    virtual void Damage(std::uint32_t x, std::uint32_t y, std::uint32_t width,
                        std::uint32_t height) = 0;
    virtual void Notify(Cap signal) = 0;
    // Reads whole events into the buffer; the count of bytes placed.
    virtual std::size_t Read_Events(std::span<std::uint8_t> buffer) = 0;
    virtual void Release() = 0;
};

// The columns of one text row drawn since the last report; Min > Max is nothing.
struct Row_Damage {
    int Min = INT_MAX;
    int Max = 0;

    bool Empty() const { return Min > Max; }
};

// Columns and rows of the text geometry of a surface: its size in cells, rounded down, then
// limited to 1 .. 256 and 1 .. 128.
int Columns_For(std::uint32_t width);
int Rows_For(std::uint32_t height);

// The canvas of a surface of that size over the mapped buffer: pixel (x, y) at word
// y * width + x, and only the whole rows that lie inside the buffer (none when not one does).
Drawing::Canvas Canvas_For(Mapped_Buffer buffer, Surface_Size size);

// The display hooks of the grids on the mapped pixels.
class Surface_Display {
  public:
    Surface_Display() = default;
    explicit Surface_Display(Surface_Port* port) : port_(port) {}

    void Draw_Cell(int column, int row, std::uint8_t character,
                   Text_Console::Attributes attributes);
    // The whole canvas black; every row of the session grid damaged whole.
    void Clear_Display();
    void Scroll_Display(int lines);
    void Show_Cursor(int column, int row);
    // One Damage call for each run of rows with the same columns; nothing while unmapped.
    void Flush();

    // Set by the screen whenever the surface is mapped or unmapped.
    void Set_Canvas(const Drawing::Canvas& canvas, std::uint32_t surface_width, int columns,
                    int rows);
    void Forget_Cursor() { cursor_shown_ = false; }
    void Clear_Damage();

    const Drawing::Canvas& Canvas() const { return canvas_; }
    bool Cursor_Shown() const { return cursor_shown_; }
    const std::array<Row_Damage, Max_Rows>& Damage() const { return damage_; }

  private:
    void Hide_Cursor();
    void Mark(int column, int row);
    void Mark_All_Rows();

    Surface_Port* port_ = nullptr;
    Drawing::Canvas canvas_{};
    std::uint32_t surface_width_ = 0;
    int columns_ = 1;
    int rows_ = 1;
    bool cursor_shown_ = false;
    int cursor_column_ = 0;
    int cursor_row_ = 0;
    std::array<Row_Damage, Max_Rows> damage_{};
};

// Where text written to the shown grid is copied: the serial mirror in the console.
using Mirror_Function = void (*)(std::string_view text);

struct Mirror {
    Mirror_Function Put_Text = nullptr;
    void Put(std::string_view text) {
        if (Put_Text != nullptr)
            Put_Text(text);
    }
};

using Grids = Text_Console::Screens<Max_Columns, Max_Rows, Max_Lock_Rows, Surface_Display, Mirror>;
using Text_Console::Grid;

class Surface_Screen {
  public:
    Surface_Screen(Surface_Port& port, Mirror_Function mirror);
    Surface_Screen(const Surface_Screen&) = delete;
    Surface_Screen& operator=(const Surface_Screen&) = delete;

    // The first surface: the client and its events set up, the buffer mapped, both grids
    // blank at the surface's size, the display cleared and drawn.
    void Attach(Cap surface);
    // The surface signals the cap when it has events; kept for a later surface too.
    void Set_Notify_Cap(Cap signal);
    std::size_t Read_Events(std::span<std::uint8_t> buffer);
    // After a resize: mapped again at the new size, the grids resized keeping their text, and
    // drawn.
    void Remap();
    // Onto another surface: its notify cap given, mapped, the text kept and drawn there.
    void Switch_Surface(Cap surface);
    // Unmapped, then the surface released.
    void Release_Surface();
    void Unmap_Surface();

    Cap Surface_Cap() const { return surface_cap_; }
    std::uint32_t Surface_Width() const { return size_.Width; }
    std::uint32_t Surface_Height() const { return size_.Height; }
    bool Mapped() const { return mapping_.Pixels != nullptr; }
    int Columns() const { return grids_.Columns(); }
    int Rows(Grid grid) const { return grids_.Rows(grid); }

    // The text into the shown grid, then to the mirror.
    void Put(std::string_view text) { grids_.Put(text); }
    // The text into the chosen grid (drawn only while it is shown), then to the mirror.
    void Put_To(Grid grid, std::string_view text);
    void Apply(Grid grid, const Text_Console::Screen_Operation& operation) {
        grids_.Apply(grid, operation);
    }
    void Apply(const Text_Console::Screen_Operation& operation) { grids_.Apply(operation); }
    void Show_Lock(bool shown) { grids_.Show_Lock(shown); }

    const Grids& Screens() const { return grids_; }
    const Surface_Display& Display() const { return grids_.Display(); }

  private:
    void Map_Surface(bool fresh);

    Surface_Port& port_;
    Grids grids_;
    Cap surface_cap_ = 0;
    Cap notify_cap_ = 0;
    Mapped_Buffer mapping_{};
    Surface_Size size_{};
};

} // namespace Vorn::Pelmar::Screen
