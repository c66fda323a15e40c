// Bounded texts: a text of at most 1024 bytes in a fixed-size value, so that it can live inside
// records and saved state without the heap, and copies of texts into fixed-length strings.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace Vorn::Texts {

constexpr std::size_t Capacity = 1024;

// A new text's data bytes are all blanks.
constexpr std::array<char, Capacity> Blank_Data() {
    std::array<char, Capacity> data{};
    data.fill(' ');
    return data;
}

struct Text {
    std::size_t Length = 0; // 0 .. Capacity: the bytes in use, Data[0 .. Length)
    std::array<char, Capacity> Data = Blank_Data();
};

// The text's bytes in use as a new string.
std::string To_String(const Text& text);

std::size_t Length(const Text& text);

// The first min(length, 1024) bytes of the source; a longer source is cut after 1024 bytes.
Text To_Text(std::string_view source);

// Copies as many bytes as fit from the start of the source to the start of the target and
// returns how many were copied. Source and target may overlap; the rest of the target keeps
// its contents.
std::size_t Copy(std::string_view source, std::span<char> target);
std::size_t Copy(const Text& source, std::span<char> target);

} // namespace Vorn::Texts
