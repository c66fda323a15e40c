// The text form of records: one encoded record of a list as one JSON object whose members are
// its fields in field-table order, and back. Driven by the list's Description alone, so one
// implementation serves every record type.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "library/lists/lists.hpp"
#include "library/lists/lists_format.hpp"

namespace Vorn::Lists::Text {

// The text of the record that starts at the first of the bytes.
std::string To_Text(const Format::Description& description, Byte_View record);
std::string To_Text(Byte_View table, Byte_View record);

// The record a text describes. Without defaults every field must be given; with them, a field
// the text leaves out comes from the defaults record unless its qualified name is in Required
// (each name followed by one blank: "name kind size ").
Bytes From_Text(const Format::Description& description, std::string_view text);
Bytes From_Text(const Format::Description& description, std::string_view text, Byte_View defaults,
                std::string_view required);
Bytes From_Text(Byte_View table, std::string_view text, Byte_View defaults,
                std::string_view required);

// "-" and the digits of the magnitude when negative, the digits otherwise.
std::string Image(std::int64_t value);

} // namespace Vorn::Lists::Text
