// The story's encoded strings: decoding them into character codes, with abbreviations, and
// encoding typed words for dictionary lookup.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

#include "programs/murlow/z_machine_memory.hpp"

namespace Vorn::Z_Machine::Text {

// Receives each character code (0 .. 1023) that a string produces.
using Put_Procedure = std::function<void(std::uint16_t code)>;

// Decodes the string at a byte address and gives the address just after its last word.
std::uint32_t Decode(const Memory::Story_Memory& memory, std::uint32_t address,
                     const Put_Procedure& put);

// The two encoded words of a typed (lower-case) word: six Z-characters, the second word with
// its top bit set.
std::array<std::uint16_t, 2> Encode_Word(std::string_view characters);

} // namespace Vorn::Z_Machine::Text
