// The story's dictionary: looking typed words up, and splitting a typed line into the parse
// buffer that the read instruction fills.
#pragma once

#include <cstdint>
#include <string_view>

#include "programs/murlow/z_machine_memory.hpp"

namespace Vorn::Z_Machine::Dictionary {

// The address of the entry whose encoded word is that of the characters, or 0.
std::uint32_t Lookup(const Memory::Story_Memory& memory, std::string_view characters);

// Fills the parse buffer from the zero-terminated text that starts at text buffer + 1.
void Tokenise(Memory::Story_Memory& memory, std::uint32_t text_buffer, std::uint32_t parse_buffer);

} // namespace Vorn::Z_Machine::Dictionary
