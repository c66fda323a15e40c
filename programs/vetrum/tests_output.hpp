// Tests.Output: the self tests' report on standard output, with the column counter the driver
// places "PASS" and "FAIL" by, and the decimal images the reasons carry.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Vorn::Tests::Output {

// Writes the text; a line feed in it starts a new line (column 1).
void Put(std::string_view text);
void New_Line();
void Put_Line(std::string_view text);
// The column the next character goes to, counted from 1.
int Column();
// Moves to the column with blanks; from a column past it a new line is begun first.
void Set_Column(int column);
// Writes out what the stream layer still holds.
void Flush();

// The decimal image with a leading blank when the value is not negative (" 7", "-7").
std::string Image(std::int64_t value);
// The decimal text without a blank ("7").
std::string Decimal(std::int64_t value);

// What a test that Vetrum does not have yet writes after its name: it fails.
bool Not_Built();

} // namespace Vorn::Tests::Output
