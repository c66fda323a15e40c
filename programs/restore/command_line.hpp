// The boot command line as restore reads it from boot tag 1: an 8-byte tag header, then the
// text; words are separated by blanks and NUL bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace Restore::Command_Line {

constexpr std::size_t Tag_Buffer_Size = 512;
constexpr std::size_t Header_Size = 8;

constexpr std::string_view Erase_Word = "erase-hd0";
constexpr std::string_view Update_Word = "update-hd0";
constexpr std::string_view Self_Tests_Word = "self-tests";

// True when the tag's text holds the word whole, case included. Length is the tag's length as
// the kernel answered it; 8 or less holds nothing, and nothing past the buffer is read.
bool Holds(std::span<const std::uint8_t> tag, std::uint32_t length, std::string_view word);

} // namespace Restore::Command_Line
