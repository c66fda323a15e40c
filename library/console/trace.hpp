// Trace events: short texts sent to a trace cap so that a program can be watched from
// outside. Until a program sets a trace cap every event is dropped at no cost.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "library/kernel/invocation.hpp"

namespace Vorn::Trace {

// At most this much text is sent, packed 4 bytes to a data word, little-endian.
inline constexpr std::size_t Max_Sent = 32;
// The joined texts of the overloads are cut here first.
inline constexpr std::size_t Max_Text = 64;

void Set_Trace_Cap(Invocation::Cap cap);

void Event(std::string_view text);
void Event(std::string_view text, std::uint32_t value);
void Event(std::string_view text_1, std::uint32_t value_1, std::string_view text_2,
           std::uint32_t value_2);
void Event(std::string_view text_1, std::string_view text_2);

// The trace cap's answer to an empty call (a tick count); 0 without a trace cap. A reply word
// above 16#7FFF_FFFF# is a range error.
std::uint32_t Ticks();

// The decimal digits of value right-aligned in a field of 10 blanks; returns the position,
// counted from 1, of the first digit.
int Put_Image(std::uint32_t value, std::array<char, 10>& field);

} // namespace Vorn::Trace
