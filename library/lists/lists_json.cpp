// JSON tokens for the text form of records.
#include "library/lists/lists_json.hpp"

#include <vector>

#include "library/kernel/errors.hpp"

namespace Vorn::Lists::JSON {

namespace {

bool Is_White_Space(char c) {
    return c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

bool Is_Digit(char c) {
    return c >= '0' && c <= '9';
}

std::uint8_t Byte(const Source& source) {
    return static_cast<std::uint8_t>(source.Text[source.Position]);
}

bool Is_Continuation(std::string_view bytes, std::size_t index) {
    return index < bytes.size() && (static_cast<std::uint8_t>(bytes[index]) & 0xC0) == 0x80;
}

void Append_Utf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | code >> 6);
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | code >> 12);
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | code >> 18);
        out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

bool Is_Low_Surrogate(std::uint32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// After "\u": one code unit, or a surrogate pair, as a code point.
std::uint32_t Get_Code_Point(Source& source) {
    const std::uint32_t high = Get_Hex_Unit(source);
    if (Is_Low_Surrogate(high)) {
        throw Format_Error("a lone surrogate");
    }
    if (high < 0xD800 || high > 0xDBFF) {
        return high;
    }
    for (const char c : {'\\', 'u'}) {
        if (At_End(source) || Peek(source) != c) {
            throw Format_Error("a lone surrogate");
        }
        ++source.Position;
    }
    const std::uint32_t low = Get_Hex_Unit(source);
    if (!Is_Low_Surrogate(low)) {
        throw Format_Error("a lone surrogate");
    }
    return 0x10000 + (high - 0xD800) * 1024 + (low - 0xDC00);
}

// Moves past the digits at the position; false when there is none.
bool Skip_Digits(Source& source) {
    const std::size_t start = source.Position;
    while (!At_End(source) && Is_Digit(Peek(source))) {
        ++source.Position;
    }
    return source.Position > start;
}

// One number as JSON writes it: an optional minus sign, an integer part that is 0 or does not
// start with 0, then optionally a fraction (a dot and digits) and an exponent (e or E, an
// optional sign, digits). What follows the number is not examined.
void Skip_Number(Source& source) {
    if (Peek(source) == '-') {
        ++source.Position;
    }
    if (!At_End(source) && Peek(source) == '0') {
        ++source.Position;
        if (!At_End(source) && Is_Digit(Peek(source))) {
            throw Format_Error("a number with a leading zero");
        }
    } else if (!Skip_Digits(source)) {
        throw Format_Error("expected a number");
    }
    if (!At_End(source) && Peek(source) == '.') {
        ++source.Position;
        if (!Skip_Digits(source)) {
            throw Format_Error("a number with a bad fraction");
        }
    }
    if (!At_End(source) && (Peek(source) == 'e' || Peek(source) == 'E')) {
        ++source.Position;
        if (!At_End(source) && (Peek(source) == '+' || Peek(source) == '-')) {
            ++source.Position;
        }
        if (!Skip_Digits(source)) {
            throw Format_Error("a number with a bad exponent");
        }
    }
}

// null, true or false; anything else (the end of the text included) is not a value.
void Skip_Literal(Source& source) {
    const std::string_view rest = std::string_view(source.Text).substr(source.Position);
    for (const std::string_view literal : {"null", "true", "false"}) {
        if (rest.starts_with(literal)) {
            source.Position += literal.size();
            return;
        }
    }
    throw Format_Error("expected a value");
}

} // namespace

void Set_Source(Source& source, std::string_view text) {
    source.Text.assign(text);
    source.Position = 0;
}

bool At_End(const Source& source) {
    return source.Position >= source.Text.size();
}

char Peek(const Source& source) {
    return At_End(source) ? '\0' : source.Text[source.Position];
}

void Skip_White_Space(Source& source) {
    while (!At_End(source) && Is_White_Space(Peek(source))) {
        ++source.Position;
    }
}

void Expect(Source& source, char c) {
    Skip_White_Space(source);
    if (!At_End(source) && Peek(source) == c) {
        ++source.Position;
        return;
    }
    throw Format_Error(std::string("expected '") + c + "'");
}

void Expect_End(Source& source) {
    Skip_White_Space(source);
    if (!At_End(source)) {
        throw Format_Error("text after the value");
    }
}

Number Get_Number(Source& source) {
    constexpr std::uint64_t Largest = UINT64_MAX;
    Number number;
    Skip_White_Space(source);
    if (Peek(source) == '-') {
        number.Negative = true;
        ++source.Position;
    }
    std::size_t digits = 0;
    while (!At_End(source) && Is_Digit(Peek(source))) {
        if (digits == 1 && number.Magnitude == 0) {
            throw Format_Error("a number with a leading zero");
        }
        const auto digit = static_cast<std::uint64_t>(Peek(source) - '0');
        if (number.Magnitude > (Largest - digit) / 10) {
            throw Format_Error("a number too large");
        }
        number.Magnitude = number.Magnitude * 10 + digit;
        ++digits;
        ++source.Position;
    }
    if (digits == 0) {
        throw Format_Error("expected a number");
    }
    const char next = Peek(source);
    if (next == '.' || next == 'e' || next == 'E') {
        throw Format_Error("a number with a fraction or an exponent");
    }
    return number;
}

std::uint16_t Get_Hex_Unit(Source& source) {
    std::uint16_t unit = 0;
    for (int count = 0; count < 4; ++count) {
        const char c = Peek(source);
        std::uint16_t digit = 0;
        if (At_End(source)) {
            throw Format_Error("a bad \\u escape");
        }
        if (c >= '0' && c <= '9') {
            digit = static_cast<std::uint16_t>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<std::uint16_t>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<std::uint16_t>(c - 'A' + 10);
        } else {
            throw Format_Error("a bad \\u escape");
        }
        unit = static_cast<std::uint16_t>(unit << 4 | digit);
        ++source.Position;
    }
    return unit;
}

std::string Get_String(Source& source) {
    Expect(source, '"');
    std::string out;
    for (;;) {
        if (At_End(source)) {
            throw Format_Error("a string with no end");
        }
        const std::uint8_t byte = Byte(source);
        if (byte == '"') {
            ++source.Position;
            return out;
        }
        if (byte < 0x20) {
            throw Format_Error("a control character in a string");
        }
        if (byte == '\\') {
            ++source.Position;
            if (At_End(source)) {
                throw Format_Error("a bad escape");
            }
            const char escape = Peek(source);
            ++source.Position;
            switch (escape) {
            case '"':
            case '\\':
            case '/':
                out += escape;
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u':
                Append_Utf8(out, Get_Code_Point(source));
                break;
            default:
                throw Format_Error("a bad escape");
            }
            continue;
        }
        const std::size_t length = Sequence_Length(source.Text, source.Position);
        if (length == 0) {
            throw Format_Error("a string that isn't UTF-8");
        }
        out.append(source.Text, source.Position, length);
        source.Position += length;
    }
}

void Skip_Value(Source& source) {
    // The closers of the arrays and objects still open, innermost last.
    std::vector<char> open;
    for (;;) {
        Skip_White_Space(source);
        const char c = Peek(source);
        if (At_End(source)) {
            Skip_Literal(source);
        } else if (c == '"') {
            Get_String(source);
        } else if (c == '-' || Is_Digit(c)) {
            Skip_Number(source);
        } else if (c == '{' || c == '[') {
            const char closer = c == '{' ? '}' : ']';
            ++source.Position;
            Skip_White_Space(source);
            if (!At_End(source) && Peek(source) == closer) {
                ++source.Position;
            } else {
                open.push_back(closer);
                if (closer == '}') {
                    Get_String(source);
                    Expect(source, ':');
                }
                continue;
            }
        } else {
            Skip_Literal(source);
        }
        // A value is complete: close what it completes, or move to the next member.
        for (;;) {
            if (open.empty()) {
                return;
            }
            Skip_White_Space(source);
            if (At_End(source)) {
                Expect(source, ',');
            }
            if (Peek(source) == open.back()) {
                ++source.Position;
                open.pop_back();
                continue;
            }
            Expect(source, ',');
            if (open.back() == '}') {
                Get_String(source);
                Expect(source, ':');
            }
            break;
        }
    }
}

void Put_String(std::string& out, std::string_view bytes) {
    static constexpr char Hex[] = "0123456789abcdef";
    out += '"';
    std::size_t index = 0;
    while (index < bytes.size()) {
        const auto byte = static_cast<std::uint8_t>(bytes[index]);
        if (byte >= 0x80) {
            const std::size_t length = Sequence_Length(bytes, index);
            if (length == 0) {
                out += "\xEF\xBF\xBD";
                ++index;
            } else {
                out.append(bytes.substr(index, length));
                index += length;
            }
            continue;
        }
        ++index;
        switch (byte) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            if (byte < 0x20) {
                out += "\\u00";
                out += Hex[byte >> 4];
                out += Hex[byte & 0xF];
            } else {
                out += static_cast<char>(byte);
            }
        }
    }
    out += '"';
}

std::string Image(std::uint64_t value) {
    char digits[20];
    std::size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    std::string out;
    while (count > 0) {
        out += digits[--count];
    }
    return out;
}

std::size_t Sequence_Length(std::string_view bytes, std::size_t index) {
    if (index >= bytes.size()) {
        throw Index_Error("an index outside the text");
    }
    const auto lead = static_cast<std::uint8_t>(bytes[index]);
    if (lead < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    std::uint8_t low = 0x80;  // the range of the second byte, which rules out overlong forms,
    std::uint8_t high = 0xBF; // surrogates and code points above 16#10FFFF#
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (index + 1 >= bytes.size()) {
        return 0;
    }
    const auto second = static_cast<std::uint8_t>(bytes[index + 1]);
    if (second < low || second > high) {
        return 0;
    }
    for (std::size_t next = 2; next < length; ++next) {
        if (!Is_Continuation(bytes, index + next)) {
            return 0;
        }
    }
    return length;
}

} // namespace Vorn::Lists::JSON
