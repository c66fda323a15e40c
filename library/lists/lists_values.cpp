// Integers and enumeration literals in their text forms.
#include "library/lists/lists_values.hpp"

#include "library/lists/lists.hpp"
#include "library/lists/lists_json.hpp"

namespace Vorn::Lists::Values {

namespace {

// Converts single integers, strings and enumeration literals to and from their JSON text. The
// parsing functions take the whole text as one value and raise a Format_Error for a number out of
// range or an unknown literal. Literals are kept as a list of names separated by blanks, in which
// Literal finds the name at a position and Position finds the position of a name, both counting
// from 0.
constexpr std::uint64_t Largest_Signed = 9223372036854775807u;

JSON::Number Read_Number(std::string_view text) {
    JSON::Source source(text);
    const JSON::Number number = JSON::Get_Number(source);
    JSON::Expect_End(source);
    return number;
}

} // namespace

std::int64_t Integer_Value(std::string_view text) {
    const JSON::Number number = Read_Number(text);
    if (number.Negative) {
        // The limit is one higher than for positive values, so -9223372036854775808 is accepted.
        // The sum is unsigned and cannot overflow.
        if (number.Magnitude > Largest_Signed + 1) {
            throw Format_Error("a number out of range");
        }
        // The magnitude of the most negative value has no signed form: negate in unsigned.
        return static_cast<std::int64_t>(~number.Magnitude + 1);
    }
    if (number.Magnitude > Largest_Signed) {
        throw Format_Error("a number out of range");
    }
    return static_cast<std::int64_t>(number.Magnitude);
}

std::uint64_t Unsigned_Value(std::string_view text) {
    const JSON::Number number = Read_Number(text);
    // "-0" passes and yields 0.
    if (number.Negative && number.Magnitude != 0) {
        throw Format_Error("a negative number");
    }
    return number.Magnitude;
}

std::string Image(std::uint64_t value) {
    return JSON::Image(value);
}

std::string Quote(std::string_view bytes) {
    std::string text;
    JSON::Put_String(text, bytes);
    return text;
}

std::string Unquote(std::string_view text) {
    JSON::Source source(text);
    std::string bytes = JSON::Get_String(source);
    // Refuses text after the closing quote.
    JSON::Expect_End(source);
    return bytes;
}

std::string Literal(std::size_t position, std::string_view list) {
    if (list.empty()) {
        throw Format_Error("no literal at that position");
    }
    std::size_t start = 0;
    // Steps over one blank per position. In "red green ", position 1 starts at 4 and ends before
    // the blank at 9. Position 2 fails, since a blank at the very end starts no further name.
    for (std::size_t passed = 0; passed < position; ++passed) {
        const std::size_t blank = list.find(' ', start);
        if (blank == std::string_view::npos || blank + 1 >= list.size()) {
            throw Format_Error("no literal at that position");
        }
        start = blank + 1;
    }
    const std::size_t end = list.find(' ', start);
    return Quote(
        list.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

std::size_t Position(std::string_view text, std::string_view list) {
    std::string name = Unquote(text);
    // Only the name given is put in lower case, so the names in the list must be in lower case to
    // be found. Hyphens are left as they are.
    for (char& c : name) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    std::size_t start = 0;
    for (std::size_t position = 0;; ++position) {
        const std::size_t blank = list.find(' ', start);
        const std::string_view word = list.substr(
            start, blank == std::string_view::npos ? std::string_view::npos : blank - start);
        if (word == name) {
            return position;
        }
        // The last name has no blank behind it, so it is compared before the search gives up.
        if (blank == std::string_view::npos) {
            break;
        }
        start = blank + 1;
    }
    throw Format_Error("no literal " + name);
}

} // namespace Vorn::Lists::Values
