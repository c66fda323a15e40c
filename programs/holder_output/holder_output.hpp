// Holder_Output: a holder's lines on standard output, each written whole and at once.
#pragma once

#include <string>
#include <string_view>

namespace Vorn::Holder_Output {

// Writes the text and a line feed to standard output and flushes it.
void Put_Line(std::string_view text);

// A 32-bit word as 8 upper-case hexadecimal digits.
std::string Hex_Image(unsigned value);

} // namespace Vorn::Holder_Output
