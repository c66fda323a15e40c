// Record lists: the exception every list unit raises for malformed data, and the kinds that
// describe a list's fields and the display of its numbers.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace Vorn::Lists {

// Bytes of a list, a record or a field table as they travel.
using Bytes = std::vector<std::uint8_t>;
using Byte_View = std::span<const std::uint8_t>;

// Malformed list data or text; the message is a short lower-case phrase ("not a list").
class Format_Error : public std::runtime_error {
  public:
    explicit Format_Error(const std::string& message);
    ~Format_Error() override;
};

// What a field holds, whatever its width on the wire.
enum class Field_Kind : std::uint8_t {
    UNSIGNED_FIELD,
    SIGNED_FIELD,
    BOOLEAN_FIELD,
    ENUMERATION_FIELD,
    STRING_FIELD,
    RECORD_FIELD,
};

// Whether a display scales a number field with decimal or binary unit prefixes, or not at all.
enum class Prefixes : std::uint8_t {
    NO_PREFIXES = 0,
    DECIMAL = 1,
    BINARY = 2,
};

} // namespace Vorn::Lists
