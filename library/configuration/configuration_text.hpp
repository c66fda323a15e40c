// Vorn.Configuration_Text: the key syntax of configuration trees, a leaf read as one line of
// text, and the text forms of typed settings (Boolean, decimal integer, colour, a word out of a
// list). Pure.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace Vorn::Configuration_Text {

// A leaf's text is not of the asked form; the message says how.
class Format_Error : public std::runtime_error {
  public:
    explicit Format_Error(const std::string& message);
    ~Format_Error() override;
};

// A 24-bit RGB value: red in bits 16 to 23, green 8 to 15, blue 0 to 7.
using Colour = std::uint32_t;

constexpr std::size_t Max_Leaf_Line = 1024;
// The bytes a leaf may hold: a line of 1024 characters and a carriage return and line feed.
constexpr std::size_t Leaf_Buffer_Size = Max_Leaf_Line + 3;

// Names separated by "/": not empty, no "/" at either end, no empty name, no name "." or "..".
bool Is_Valid_Key(std::string_view key);
// Preconditions (Program_Error otherwise): a valid key; index 1 .. Name_Count.
int Name_Count(std::string_view key);
std::string_view Name(std::string_view key, int index);

// The one line a leaf holds: one line end (LF or CR LF) dropped; at most 1024 characters and
// no other line end.
std::string Leaf_Line(std::span<const std::uint8_t> bytes);

// "true" or "false", in any case.
bool To_Boolean(std::string_view text);
// The position, from 1, of the text (in any case) among the blank-separated lower-case names.
int To_Position(std::string_view text, std::string_view names);
// "#rrggbb", hexadecimal digits in either case.
Colour To_Colour(std::string_view text);
// Decimal digits and '-' only, then read as a JSON integer (Lists::Format_Error for a misplaced
// '-' or a value beyond 64 bits).
std::int64_t To_Integer(std::string_view text);

} // namespace Vorn::Configuration_Text
