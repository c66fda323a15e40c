// Launch manifests: the text that names the positions of a launch call, one line per value, a
// kind letter ("cwsl"), a blank and a name. The launcher builds one here and writes it into its
// buffer as the first item of the launch data.
//
// Also part of the boot build (init and restore), which checks no ranges.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace Vorn::Launch_Manifests {

enum class Entry_Kind : std::uint8_t { CAP_ENTRY, WORD_ENTRY, STRING_ENTRY, LIST_ENTRY };

// The kind letters in kind order.
constexpr std::string_view Kind_Letters = "cwsl";
constexpr std::size_t Max_Length = 4096;

constexpr char Letter(Entry_Kind kind) {
    return Kind_Letters[static_cast<std::size_t>(kind)];
}

struct Manifest {
    std::array<char, Max_Length> Text{};
    std::size_t Length = 0;
    bool Overflow = false;
};

void Clear(Manifest& manifest);
// Appends the kind letter, a blank, the name and a line feed. A line that would take the
// length past 4096 is not added and sets the overflow flag instead.
void Add(Manifest& manifest, Entry_Kind kind, std::string_view name);
// Writes the manifest as one item (length, text, zeros to a multiple of 4) at the position of
// the buffer; returns the position after it, or the position unchanged (nothing written) when
// the item does not fit.
std::size_t Put(const Manifest& manifest, std::span<std::uint8_t> buffer, std::size_t position);
std::size_t Length(const Manifest& manifest);
bool Overflowed(const Manifest& manifest);
// The character at position 1 .. 4096 (outside: a range error; unchecked in the boot build).
char Element(const Manifest& manifest, std::size_t position);
std::string_view Text(const Manifest& manifest);

} // namespace Vorn::Launch_Manifests
