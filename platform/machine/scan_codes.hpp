// Typed text as the keyboard sends it: set-1 scan codes of a US keyboard (a make code when a key
// goes down, the same with bit 7 set when it comes up, left shift around shifted characters) and
// key words as the consoles take them (the character's code, line feed for Enter).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace Vorn::Machine::Scan_Codes {

constexpr std::uint8_t Left_Shift = 0x2A;
constexpr std::uint8_t Enter = 0x1C;
constexpr std::uint8_t Release = 0x80;

struct Key_Position {
    std::uint8_t Make = 0;
    bool Shifted = false;
};

// Where the character is on the keyboard; nothing for a character no key types.
std::optional<Key_Position> Position(char character);

// The scan codes of typing the line and pressing Enter; characters no key types are left out.
std::vector<std::uint8_t> Typing(std::string_view line);

// The key words of the line and Enter (10); characters outside 32..126 other than tab are left
// out, as no key types them.
std::vector<std::uint32_t> Key_Words(std::string_view line);

} // namespace Vorn::Machine::Scan_Codes
