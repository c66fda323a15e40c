// Fuzzes the surface screen on surfaces of any size whose buffers may be smaller than the size
// they claim: texts, screen operations, resizes, changes of surface and the lock grid, in any
// order. Nothing may be written past the buffer, and every damage report must lie within the
// text area of the surface's width.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "programs/pelmar/pelmar_screen.hpp"
#include "programs/pelmar/tests/memory_surface.hpp"

namespace {

namespace Screen = Vorn::Pelmar::Screen;
using Vorn::Pelmar::Testing::Memory_Surface;
using Vorn::Text_Console::Screen_Operation;

void Require(bool condition) {
    if (!condition)
        std::abort();
}

// Nothing written past the buffer; each damage report since the last check inside the text area
// of the surface's width.
void Check(Memory_Surface& surface) {
    Require(surface.Guards_Kept());
    for (const auto& damage : surface.Damaged) {
        Require(std::uint64_t{damage.X} + damage.Width <=
                std::max<std::uint32_t>(surface.Width, 8));
        Require(damage.Height % 16 == 0 && damage.Y + damage.Height <= 128u * 16u);
    }
    surface.Damaged.clear();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::size_t i = 0;
    const auto byte = [&]() -> std::uint8_t { return i < size ? data[i++] : 0; };
    const auto word = [&]() -> std::uint32_t {
        std::uint32_t w = 0;
        for (int k = 0; k < 4; ++k)
            w = w << 8 | byte();
        return w;
    };
    // Sizes up to 600 x 400 pixels, the buffer anything from none to a little more than that.
    const auto new_size = [&](Memory_Surface& surface) {
        const std::uint32_t width = byte() * 600u / 255u;
        const std::uint32_t height = byte() * 400u / 255u;
        const std::size_t whole = static_cast<std::size_t>(width) * height;
        const std::size_t words = byte() < 200 ? whole : whole * byte() / 255u;
        surface.Set_Size(width, height, words);
    };

    Memory_Surface surface(0, 0);
    new_size(surface);
    Screen::Surface_Screen screen(surface, nullptr);
    screen.Attach(8);
    // What the attach drew is checked against the size it drew for, before any resize.
    Check(surface);
    while (i < size) {
        switch (byte() % 8) {
        case 0:
        case 1: {
            std::string text(byte() % 64, '\0');
            for (char& c : text)
                c = static_cast<char>(byte());
            screen.Put_To(byte() % 2 == 0 ? Screen::Grid::Session : Screen::Grid::Lock, text);
            break;
        }
        case 2:
            screen.Apply(Screen_Operation::Move_Cursor(static_cast<int>(word() % 70000),
                                                       static_cast<int>(word() % 70000)));
            break;
        case 3: {
            const auto lines = static_cast<std::int32_t>(word() % 131073) - 65536;
            screen.Apply(Screen_Operation::Scroll(lines));
            break;
        }
        case 4:
            screen.Apply(Screen_Operation::Set_Attributes({byte() % 2 == 0, byte() % 2 == 0}));
            screen.Apply(byte() % 2 == 0 ? Screen_Operation::Clear()
                                         : Screen_Operation::Clear_To_End_Of_Line());
            break;
        case 5:
            new_size(surface);
            if (byte() % 2 == 0)
                screen.Remap();
            else
                screen.Switch_Surface(byte());
            break;
        case 6:
            screen.Show_Lock(byte() % 2 == 0);
            break;
        default:
            screen.Unmap_Surface();
            screen.Put("unmapped");
            screen.Remap();
            break;
        }
        Check(surface);
    }
    return 0;
}
