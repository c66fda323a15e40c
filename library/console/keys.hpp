// Keys as the consoles pass them on: a code (Unicode code points, then 256 special keys from
// 16#110000# on) and modifier bits, packed in one word as code in bits 0-23 and modifiers in
// bits 24-26.
#pragma once

#include <cstdint>

namespace Vorn::Keys {

inline constexpr std::uint32_t Max_Code = 0x1100FF;
inline constexpr std::uint32_t First_Special = 0x110000;
inline constexpr std::uint32_t Max_Modifiers = 7;

// Modifier bits.
inline constexpr std::uint32_t Control = 2;
inline constexpr std::uint32_t Alt = 4;

struct Key {
    std::uint32_t Code = 0;
    std::uint32_t Modifiers = 0;

    friend bool operator==(const Key&, const Key&) = default;
};

// Whether the values lie inside the key type.
constexpr bool Valid(Key key) {
    return key.Code <= Max_Code && key.Modifiers <= Max_Modifiers;
}

// The fields of a key word; bits 27-31 are ignored. The code may lie outside the key type.
constexpr Key From_Word(std::uint32_t word) {
    return {word & 0xFFFFFF, (word >> 24) & 7};
}
constexpr std::uint32_t To_Word(Key key) {
    return (key.Code & 0xFFFFFF) | (key.Modifiers & 7) << 24;
}

} // namespace Vorn::Keys
