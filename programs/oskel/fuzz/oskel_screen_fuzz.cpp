// Fuzzes Oskel's screen with what reaches it from outside: the text buffer and the cursor
// registers the boot left behind, texts with control bytes and escape sequences, screen
// operations of any value and lock switches. The buffer lies between guard words, row 0 must
// never change, and the cursor registers must always name a cell of rows 1 to 24.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "programs/oskel/oskel_screen.hpp"

namespace {

namespace Screen = Vorn::Oskel::Screen;
using Vorn::Text_Console::Screen_Operation;

constexpr std::size_t Guard = 64;
constexpr std::uint16_t Guard_Word = 0xA5A5;

// Aborts instead of returning an error, so that a broken rule ends the process at the input that
// caused it. Unlike assert, it still checks when NDEBUG is defined.
void Require(bool condition) {
    if (!condition)
        std::abort();
}

class Guarded_Hardware final : public Screen::Text_Hardware {
  public:
    // The whole array takes the guard word, the buffer included, so cells that a short input does
    // not reach start as 0xA5A5.
    Guarded_Hardware() { memory_.fill(Guard_Word); }
    void Map() override {}
    std::span<std::uint16_t, Screen::Buffer_Words> Words() override {
        // The view starts 64 words in, so a write just before or after the buffer lands in a guard
        // and not in foreign memory.
        return std::span<std::uint16_t, Screen::Buffer_Words>(memory_.data() + Guard,
                                                              Screen::Buffer_Words);
    }
    std::uint16_t Read_Cursor() override { return cursor_; }
    void Place_Cursor(std::uint16_t position) override {
        // Accepts 80 to 1999, the cells of rows 1 to 24. Set_Cursor skips this check because the
        // position left by the boot may be any value.
        Require(position >= Screen::Columns && position < Screen::Buffer_Words);
        cursor_ = position;
    }
    void Set_Cursor(std::uint16_t position) { cursor_ = position; }
    bool Guards_Intact() const {
        return std::all_of(memory_.begin(), memory_.begin() + Guard,
                           [](std::uint16_t w) { return w == Guard_Word; }) &&
               std::all_of(memory_.end() - Guard, memory_.end(),
                           [](std::uint16_t w) { return w == Guard_Word; });
    }

  private:
    std::array<std::uint16_t, Screen::Buffer_Words + 2 * Guard> memory_{};
    std::uint16_t cursor_ = 0;
};

// Reads the fuzz data front to back. Once it is used up, Byte returns 0 and leaves the pointer
// alone, so an operation cut short still gets its operands.
struct Input {
    const std::uint8_t* Data;
    std::size_t Size;
    std::uint8_t Byte() {
        if (Size == 0)
            return 0;
        --Size;
        return *Data++;
    }
    std::int32_t Word() {
        std::uint32_t value = 0;
        // The first byte read ends up highest: 00 00 01 02 gives 258, and FF FF FF FF gives -1.
        for (int i = 0; i < 4; ++i)
            value = value << 8 | Byte();
        return static_cast<std::int32_t>(value);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input input{data, size};
    Guarded_Hardware hardware;
    const auto words = hardware.Words();
    for (std::size_t i = 0; i < words.size() && input.Size > 0; ++i)
        words[i] = static_cast<std::uint16_t>(input.Byte() << 8 | input.Byte());
    hardware.Set_Cursor(static_cast<std::uint16_t>(input.Byte() << 8 | input.Byte()));
    // Row 0 is copied before the screen exists, as the reference for the comparison after each
    // step.
    std::array<std::uint16_t, Screen::Columns> row_zero{};
    std::copy_n(words.begin(), Screen::Columns, row_zero.begin());

    Screen::Vga_Screen screen(hardware, nullptr);
    while (input.Size > 0) {
        const std::uint8_t step = input.Byte();
        // The step byte holds all choices: the low three bits the operation, the top bit the grid,
        // bits 3 and 4 the flags. 0x8E is operation 6 on the lock grid with the first flag set and
        // the second clear.
        const Screen::Grid grid = (step & 0x80) != 0 ? Screen::Grid::Lock : Screen::Grid::Session;
        switch (step & 7) {
        case 0:
        case 1: {
            // std::min takes Size by reference and so sees it after Byte has lowered it. The text
            // never runs past the data: a length byte of 200 with 5 bytes left gives 5.
            const std::size_t length = std::min<std::size_t>(input.Byte(), input.Size);
            const std::string_view text(reinterpret_cast<const char*>(input.Data), length);
            input.Data += length;
            input.Size -= length;
            if (step & 1)
                screen.Put_To(grid, text);
            else
                screen.Put(text);
            break;
        }
        case 2: {
            // Oskel clamps a terminal's cursor to 16#FFFF# before the grid does.
            const auto column = static_cast<std::int32_t>(input.Word() & 0xFFFF);
            const auto row = static_cast<std::int32_t>(input.Word() & 0xFFFF);
            screen.Apply(grid, Screen_Operation::Move_Cursor(column, row));
            break;
        }
        case 3:
            // Zero and negative counts pass the clamp too, so Apply has to cope with them.
            screen.Apply(grid, Screen_Operation::Scroll(std::clamp(input.Word(), -65536, 65536)));
            break;
        case 4:
            screen.Apply(grid, Screen_Operation::Clear());
            break;
        case 5:
            screen.Apply(grid, Screen_Operation::Clear_To_End_Of_Line());
            break;
        case 6:
            screen.Apply(grid,
                         Screen_Operation::Set_Attributes({(step & 8) != 0, (step & 16) != 0}));
            break;
        case 7:
            screen.Show_Lock((step & 8) != 0);
            break;
        }
        Require(hardware.Guards_Intact());
        Require(std::equal(row_zero.begin(), row_zero.end(), words.begin()));
    }
    return 0;
}
