// The small JSON reader and writer under the text form of records: single tokens (strings,
// integers, punctuation) over a text in memory, skipping of whole values, and JSON strings out
// of byte strings. Only integers and well-formed UTF-8 strings are read; white space is tab,
// line feed, carriage return and space. Failures raise Format_Error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "library/lists/lists.hpp"

namespace Vorn::Lists::JSON {

// A text being read; Position is the next byte to read (past the end when Text.size()).
struct Source {
    std::string Text;
    std::size_t Position = 0;

    Source() = default;
    explicit Source(std::string_view text) : Text(text) {}
};

// A text read in place, for readers that keep no copy of it: the text must outlive the cursor.
// Every reading operation works on a source or on a cursor alike.
struct Cursor {
    std::string_view Text;
    std::size_t Position = 0;
};

// Copies the text into the source and puts the position at its start.
void Set_Source(Source& source, std::string_view text);

bool At_End(const Source& source);
bool At_End(const Cursor& cursor);
// The byte at the position, or NUL at the end; nothing consumed.
char Peek(const Source& source);
char Peek(const Cursor& cursor);
void Skip_White_Space(Source& source);
void Skip_White_Space(Cursor& cursor);
// Skips white space, then consumes c or raises "expected 'c'".
void Expect(Source& source, char c);
void Expect(Cursor& cursor, char c);
// Skips white space, then requires the end of the text.
void Expect_End(Source& source);
void Expect_End(Cursor& cursor);

// An integer as read: a sign and a 64-bit magnitude; "-0" reads as negative 0.
struct Number {
    bool Negative = false;
    std::uint64_t Magnitude = 0;
};

Number Get_Number(Source& source);
Number Get_Number(Cursor& cursor);
// The bytes of a string, escapes resolved.
std::string Get_String(Source& source);
// The same without a copy where the string holds no escape: the bytes are a view into the
// cursor's text, or into scratch (overwritten) when escapes had to be resolved.
std::string_view Get_String(Cursor& cursor, std::string& scratch);
// Moves past one value of any JSON kind, however deeply nested, without recursion. Numbers
// follow JSON's grammar exactly; what follows a value is not examined.
void Skip_Value(Source& source);
void Skip_Value(Cursor& cursor);

// Appends the bytes as a JSON string: control characters escaped (\u00xx in lower case where
// there is no short escape), and each byte that does not start a well-formed UTF-8 sequence
// replaced by U+FFFD.
void Put_String(std::string& out, std::string_view bytes);

// The decimal digits of the value.
std::string Image(std::uint64_t value);
void Append_Image(std::string& out, std::uint64_t value);

// The length (1 to 4) of the well-formed UTF-8 sequence that starts at the index, or 0.
std::size_t Sequence_Length(std::string_view bytes, std::size_t index);

// The 16-bit value of the four hexadecimal digits at the position.
std::uint16_t Get_Hex_Unit(Source& source);
std::uint16_t Get_Hex_Unit(Cursor& cursor);

} // namespace Vorn::Lists::JSON
