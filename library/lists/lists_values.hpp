// Text forms of single values in the conventions of the record text form: integers as JSON
// integers, enumeration literals as JSON strings taken from a literal list (the literals in
// lower case separated by single blanks, "directory ordinary_file special_file").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Vorn::Lists::Values {

// Each reader takes one value, with white space around it and nothing else.
std::int64_t Integer_Value(std::string_view text);
std::uint64_t Unsigned_Value(std::string_view text);
std::string Image(std::uint64_t value);
// The bytes as a JSON string, and back.
std::string Quote(std::string_view bytes);
std::string Unquote(std::string_view text);
// The text form of the literal at the position (the number of blanks before it).
std::string Literal(std::size_t position, std::string_view list);
// The position of the literal the text names (upper-case letters are lowered first).
std::size_t Position(std::string_view text, std::string_view list);

} // namespace Vorn::Lists::Values
