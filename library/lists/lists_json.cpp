// JSON tokens for the text form of records. Every reader works on a cursor over the text in
// place; a Source is read through a cursor over its own copy of the text.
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

// False past the end of the bytes as well, so Sequence_Length rejects a sequence that is cut short
// without a length check of its own for the third and fourth bytes.
bool Is_Continuation(std::string_view bytes, std::size_t index) {
    return index < bytes.size() && (static_cast<std::uint8_t>(bytes[index]) & 0xC0) == 0x80;
}

// The lead byte carries the high bits and each following byte six more; the shifts bind tighter
// than & and |. For 0x20AC: 0xE0 | 2 is E2, 0x80 | 2 is 82 and 0x80 | 0x2C is AC. The code is not
// checked here: Get_Code_Point hands over no surrogate and nothing above 0x10FFFF.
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
std::uint32_t Get_Code_Point(Cursor& cursor) {
    const std::uint32_t high = Get_Hex_Unit(cursor);
    if (Is_Low_Surrogate(high)) {
        throw Format_Error("a lone surrogate");
    }
    // With low surrogates ruled out, a unit outside D800 to DBFF is a whole code point; what is
    // left is a high surrogate that needs its partner.
    if (high < 0xD800 || high > 0xDBFF) {
        return high;
    }
    for (const char c : {'\\', 'u'}) {
        if (At_End(cursor) || Peek(cursor) != c) {
            throw Format_Error("a lone surrogate");
        }
        ++cursor.Position;
    }
    const std::uint32_t low = Get_Hex_Unit(cursor);
    if (!Is_Low_Surrogate(low)) {
        throw Format_Error("a lone surrogate");
    }
    // Each half carries ten bits. D83D and DE00 give 0x10000 + 0x3D * 1024 + 0x200 = 0x1F600; the
    // largest pair, DBFF and DFFF, gives 0x10FFFF, which still fits the four-byte form of
    // Append_Utf8.
    return 0x10000 + (high - 0xD800) * 1024 + (low - 0xDC00);
}

// After a backslash: the escape, appended to the string being read.
void Get_Escape(Cursor& cursor, std::string& out) {
    if (At_End(cursor)) {
        throw Format_Error("a bad escape");
    }
    const char escape = Peek(cursor);
    // Stepping past the letter before the switch puts the cursor on the first hexadecimal digit,
    // where Get_Code_Point needs it.
    ++cursor.Position;
    switch (escape) {
    case '"':
    case '\\':
    case '/':
        out += escape;
        return;
    case 'b':
        out += '\b';
        return;
    case 'f':
        out += '\f';
        return;
    case 'n':
        out += '\n';
        return;
    case 'r':
        out += '\r';
        return;
    case 't':
        out += '\t';
        return;
    case 'u':
        Append_Utf8(out, Get_Code_Point(cursor));
        return;
    default:
        throw Format_Error("a bad escape");
    }
}

// Moves past the digits at the position; false when there is none.
bool Skip_Digits(Cursor& cursor) {
    const std::size_t start = cursor.Position;
    while (!At_End(cursor) && Is_Digit(Peek(cursor))) {
        ++cursor.Position;
    }
    return cursor.Position > start;
}

// One number as JSON writes it: an optional minus sign, an integer part that is 0 or does not
// start with 0, then optionally a fraction (a dot and digits) and an exponent (e or E, an
// optional sign, digits). What follows the number is not examined.
void Skip_Number(Cursor& cursor) {
    // Skip_Value calls this only at a minus sign or a digit. Peek gives NUL at the end of the
    // text, so no end test is needed here.
    if (Peek(cursor) == '-') {
        ++cursor.Position;
    }
    // A leading 0 is the whole integer part: "0" and "0.5" pass, "01" raises. A minus sign with no
    // digit after it falls to the other branch and raises there.
    if (!At_End(cursor) && Peek(cursor) == '0') {
        ++cursor.Position;
        if (!At_End(cursor) && Is_Digit(Peek(cursor))) {
            throw Format_Error("a number with a leading zero");
        }
    } else if (!Skip_Digits(cursor)) {
        throw Format_Error("expected a number");
    }
    if (!At_End(cursor) && Peek(cursor) == '.') {
        ++cursor.Position;
        if (!Skip_Digits(cursor)) {
            throw Format_Error("a number with a bad fraction");
        }
    }
    // The exponent does not depend on a fraction: "1e5" and "1.5E-3" both pass, while "1e" and
    // "1e+" raise.
    if (!At_End(cursor) && (Peek(cursor) == 'e' || Peek(cursor) == 'E')) {
        ++cursor.Position;
        if (!At_End(cursor) && (Peek(cursor) == '+' || Peek(cursor) == '-')) {
            ++cursor.Position;
        }
        if (!Skip_Digits(cursor)) {
            throw Format_Error("a number with a bad exponent");
        }
    }
}

// null, true or false; anything else (the end of the text included) is not a value.
void Skip_Literal(Cursor& cursor) {
    // At the end of the text this is an empty view, which starts with none of the literals, so the
    // throw below is reached.
    const std::string_view rest = cursor.Text.substr(cursor.Position);
    for (const std::string_view literal : {"null", "true", "false"}) {
        if (rest.starts_with(literal)) {
            // Only the prefix is compared: "nullx" leaves the cursor on the x, and whoever reads
            // on has to refuse it.
            cursor.Position += literal.size();
            return;
        }
    }
    throw Format_Error("expected a value");
}

// A cursor over a source's text that hands its position back to the source, also when the
// reading fails (the position is left where the reading stopped).
class Over {
  public:
    // Read views the source's own text, so that text must not be replaced while this object lives.
    explicit Over(Source& source) : Read{source.Text, source.Position}, Owner(source) {}
    // A copy would write its own position back too, and whichever was destroyed last would win.
    Over(const Over&) = delete;
    Over& operator=(const Over&) = delete;
    // Runs on a normal return and while an exception unwinds, after the wrapped call has moved
    // Read as far as it got.
    ~Over() { Owner.Position = Read.Position; }

    Cursor Read;

  private:
    Source& Owner;
};

} // namespace

void Set_Source(Source& source, std::string_view text) {
    source.Text.assign(text);
    source.Position = 0;
}

bool At_End(const Cursor& cursor) {
    return cursor.Position >= cursor.Text.size();
}

char Peek(const Cursor& cursor) {
    // A NUL byte in the text looks the same as the end, so callers that must tell the two apart
    // also ask At_End.
    return At_End(cursor) ? '\0' : cursor.Text[cursor.Position];
}

void Skip_White_Space(Cursor& cursor) {
    while (!At_End(cursor) && Is_White_Space(cursor.Text[cursor.Position])) {
        ++cursor.Position;
    }
}

void Expect(Cursor& cursor, char c) {
    // The white space stays consumed when the character does not match, so a failure leaves the
    // position at the offending byte.
    Skip_White_Space(cursor);
    if (!At_End(cursor) && Peek(cursor) == c) {
        ++cursor.Position;
        return;
    }
    throw Format_Error(std::string("expected '") + c + "'");
}

void Expect_End(Cursor& cursor) {
    Skip_White_Space(cursor);
    if (!At_End(cursor)) {
        throw Format_Error("text after the value");
    }
}

Number Get_Number(Cursor& cursor) {
    constexpr std::uint64_t Largest = UINT64_MAX;
    Number number;
    Skip_White_Space(cursor);
    if (Peek(cursor) == '-') {
        number.Negative = true;
        ++cursor.Position;
    }
    std::size_t digits = 0;
    while (!At_End(cursor) && Is_Digit(Peek(cursor))) {
        // One digit read and a magnitude of 0 means the number began with 0, so a second digit is
        // refused: "0" passes, "00" and "01" raise.
        if (digits == 1 && number.Magnitude == 0) {
            throw Format_Error("a number with a leading zero");
        }
        const auto digit = static_cast<std::uint64_t>(Peek(cursor) - '0');
        // Tested before multiplying, since the product could wrap. With 1844674407370955161 read
        // so far, a 5 passes, as (Largest - 5) / 10 is that same number, and gives Largest itself;
        // a 6 lowers the bound by one and raises.
        if (number.Magnitude > (Largest - digit) / 10) {
            throw Format_Error("a number too large");
        }
        number.Magnitude = number.Magnitude * 10 + digit;
        ++digits;
        ++cursor.Position;
    }
    if (digits == 0) {
        throw Format_Error("expected a number");
    }
    const char next = Peek(cursor);
    // Refused here so that "1.5" is not taken as 1 with text left over. Any other following byte
    // is left for the caller.
    if (next == '.' || next == 'e' || next == 'E') {
        throw Format_Error("a number with a fraction or an exponent");
    }
    // The sign puts no limit on the magnitude: "-18446744073709551615" is returned as read, so a
    // caller that wants a signed value must check the range.
    return number;
}

std::uint16_t Get_Hex_Unit(Cursor& cursor) {
    std::uint16_t unit = 0;
    for (int count = 0; count < 4; ++count) {
        const char c = Peek(cursor);
        std::uint16_t digit = 0;
        if (At_End(cursor)) {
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
        // Each digit pushes the earlier ones up four bits: "20ac" goes 0x2, 0x20, 0x20A, 0x20AC.
        // Four digits fill the 16 bits exactly, so nothing is shifted out.
        unit = static_cast<std::uint16_t>(unit << 4 | digit);
        ++cursor.Position;
    }
    return unit;
}

std::string_view Get_String(Cursor& cursor, std::string& scratch) {
    Expect(cursor, '"');
    const std::string_view text = cursor.Text;
    const std::size_t start = cursor.Position;
    bool escaped = false; // the string so far is in scratch, not in the text
    for (;;) {
        if (cursor.Position >= text.size()) {
            throw Format_Error("a string with no end");
        }
        const auto byte = static_cast<std::uint8_t>(text[cursor.Position]);
        if (byte == '"') {
            ++cursor.Position;
            if (escaped) {
                // This view lasts only until scratch changes or goes away; reusing the same
                // scratch for another string with escapes overwrites it.
                return scratch;
            }
            // The position is already past the closing quote, hence the - 1. For "ab" at the start
            // of a text, start is 1 and the position 4, which gives 2 bytes.
            return text.substr(start, cursor.Position - 1 - start);
        }
        if (byte < 0x20) {
            throw Format_Error("a control character in a string");
        }
        if (byte == '\\') {
            // The first escape ends the view: the bytes since the opening quote are copied once,
            // replacing what scratch held, and from here on each character is appended to it.
            if (!escaped) {
                scratch.assign(text.substr(start, cursor.Position - start));
                escaped = true;
            }
            ++cursor.Position;
            Get_Escape(cursor, scratch);
            continue;
        }
        std::size_t length = 1;
        if (byte >= 0x80) {
            // Checks the whole sequence and steps over it in one go; a stray continuation byte
            // gives 0 and raises.
            length = Sequence_Length(text, cursor.Position);
            if (length == 0) {
                throw Format_Error("a string that isn't UTF-8");
            }
        }
        if (escaped) {
            scratch.append(text.substr(cursor.Position, length));
        }
        cursor.Position += length;
    }
}

// The outer loop reads one value or enters an array or object; the inner loop closes whatever that
// value completes. For {"a":[1,2]}: push }, read the key, push ], read 1, take the comma, read 2,
// then pop both closers and return. Nesting costs one byte of the vector per level, not a stack
// frame.
void Skip_Value(Cursor& cursor) {
    // The closers of the arrays and objects still open, innermost last.
    std::vector<char> open;
    // The strings are read only to move past them and check them; their contents are dropped, so
    // one scratch serves them all.
    std::string scratch;
    for (;;) {
        Skip_White_Space(cursor);
        const char c = Peek(cursor);
        if (At_End(cursor)) {
            // With no text left no literal can match, so this raises "expected a value".
            Skip_Literal(cursor);
        } else if (c == '"') {
            Get_String(cursor, scratch);
        } else if (c == '-' || Is_Digit(c)) {
            Skip_Number(cursor);
        } else if (c == '{' || c == '[') {
            const char closer = c == '{' ? '}' : ']';
            ++cursor.Position;
            Skip_White_Space(cursor);
            // An empty array or object is a complete value and goes straight to the closing loop.
            // If it were pushed, the outer loop would meet the closer where it wants a value, and
            // raise.
            if (!At_End(cursor) && Peek(cursor) == closer) {
                ++cursor.Position;
            } else {
                open.push_back(closer);
                // The key and colon are consumed here and again after each comma, so the outer
                // loop starts at a value inside objects and arrays alike.
                if (closer == '}') {
                    Get_String(cursor, scratch);
                    Expect(cursor, ':');
                }
                continue;
            }
        } else {
            Skip_Literal(cursor);
        }
        // A value is complete: close what it completes, or move to the next member.
        for (;;) {
            // Tested before white space is skipped, so the cursor ends right behind the outermost
            // value.
            if (open.empty()) {
                return;
            }
            Skip_White_Space(cursor);
            // An array or object is still open at the end of the text, so this Expect raises.
            if (At_End(cursor)) {
                Expect(cursor, ',');
            }
            if (Peek(cursor) == open.back()) {
                ++cursor.Position;
                open.pop_back();
                continue;
            }
            // After a comma another member must follow: "[1,]" raises in Skip_Literal at the ],
            // and {"a":1,} in Get_String at the }.
            Expect(cursor, ',');
            if (open.back() == '}') {
                Get_String(cursor, scratch);
                Expect(cursor, ':');
            }
            break;
        }
    }
}

// ---- The same over a source -----------------------------------------------------------------

bool At_End(const Source& source) {
    return source.Position >= source.Text.size();
}

char Peek(const Source& source) {
    return At_End(source) ? '\0' : source.Text[source.Position];
}

void Skip_White_Space(Source& source) {
    Over over(source);
    Skip_White_Space(over.Read);
}

void Expect(Source& source, char c) {
    Over over(source);
    Expect(over.Read, c);
}

void Expect_End(Source& source) {
    Over over(source);
    Expect_End(over.Read);
}

Number Get_Number(Source& source) {
    Over over(source);
    return Get_Number(over.Read);
}

std::uint16_t Get_Hex_Unit(Source& source) {
    Over over(source);
    return Get_Hex_Unit(over.Read);
}

std::string Get_String(Source& source) {
    Over over(source);
    std::string scratch;
    // Copied into a string of its own, because the view may point into the local scratch, which
    // ends with this call.
    return std::string(Get_String(over.Read, scratch));
}

void Skip_Value(Source& source) {
    Over over(source);
    Skip_Value(over.Read);
}

// ---- Writing --------------------------------------------------------------------------------

void Put_String(std::string& out, std::string_view bytes) {
    static constexpr char Hex[] = "0123456789abcdef";
    out += '"';
    std::size_t index = 0;
    while (index < bytes.size()) {
        // A run of bytes that stand for themselves goes in at once.
        std::size_t plain = index;
        while (plain < bytes.size()) {
            const auto byte = static_cast<std::uint8_t>(bytes[plain]);
            // Bytes from 0x80 up also end the run, because they must be checked as UTF-8 before
            // they go out.
            if (byte < 0x20 || byte >= 0x80 || byte == '"' || byte == '\\') {
                break;
            }
            ++plain;
        }
        out.append(bytes.substr(index, plain - index));
        index = plain;
        if (index == bytes.size()) {
            break;
        }
        const auto byte = static_cast<std::uint8_t>(bytes[index]);
        if (byte >= 0x80) {
            const std::size_t length = Sequence_Length(bytes, index);
            if (length == 0) {
                // Only one byte is passed over, so a broken sequence can yield several
                // replacements: E2 82 followed by A gives two of them and then the A.
                out += "\xEF\xBF\xBD";
                ++index;
            } else {
                out.append(bytes.substr(index, length));
                index += length;
            }
            continue;
        }
        // Moved on before the switch, so the cases only append. The slash is written as it is,
        // although Get_Escape also accepts it escaped.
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
            out += "\\u00";
            out += Hex[byte >> 4];
            out += Hex[byte & 0xF];
        }
    }
    out += '"';
}

void Append_Image(std::string& out, std::uint64_t value) {
    // Nine digits at a time in 32-bit arithmetic, two at a time from a table: a 64-bit division
    // is a call in the 32-bit build.
    static constexpr char Pairs[] = "00010203040506070809101112131415161718192021222324"
                                    "25262728293031323334353637383940414243444546474849"
                                    "50515253545556575859606162636465666768697071727374"
                                    "75767778798081828384858687888990919293949596979899";
    // The largest 64-bit value, 18446744073709551615, has 20 digits. The buffer is filled from its
    // end, and count is the index of the first digit written.
    char digits[20];
    std::size_t count = sizeof digits;
    for (;;) {
        // For 12000000034 the first round has part 34 and leaves value 12: it writes 34 and seven
        // zeros, then the second round puts 12 in front.
        auto part = static_cast<std::uint32_t>(value % 1'000'000'000u);
        value /= 1'000'000'000u;
        // Where a full group of nine would begin: 11, then 2. In a third round the subtraction
        // wraps around, but part is then at most 18 and value is 0, so the loop ends before end is
        // used.
        const std::size_t end = count - 9;
        while (part >= 100) {
            const std::uint32_t pair = part % 100 * 2;
            part /= 100;
            digits[--count] = Pairs[pair + 1];
            digits[--count] = Pairs[pair];
        }
        if (part >= 10) {
            digits[--count] = Pairs[part * 2 + 1];
            digits[--count] = Pairs[part * 2];
        } else {
            // Also writes the digit of a part that is 0, which is how the value 0 comes out as
            // "0".
            digits[--count] = static_cast<char>('0' + part);
        }
        // Leaving before the padding keeps the leading group free of zeros in front.
        if (value == 0) {
            break;
        }
        // A lower group must take up nine places, or the zeros between it and the next group would
        // be lost.
        while (count > end) {
            digits[--count] = '0';
        }
    }
    out.append(digits + count, sizeof digits - count);
}

std::string Image(std::uint64_t value) {
    std::string out;
    Append_Image(out, value);
    return out;
}

std::size_t Sequence_Length(std::string_view bytes, std::size_t index) {
    // An index past the end is an error of the caller and raises; bytes that are not well formed
    // give 0.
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
    // C0 and C1 are left out because they could only encode values below 0x80, which have a
    // one-byte form.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // E0 80 80 would be an overlong form of 0, so after E0 the second byte starts at A0, which
        // gives 0x800. After ED it stops at 9F, since ED A0 80 would be the surrogate D800.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // After F0 the second byte starts at 90, which gives 0x10000, the first value that needs
        // four bytes. After F4 it stops at 8F, since F4 90 80 80 would be 0x110000.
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
    // The second byte has passed its narrower range; the remaining ones may be any continuation
    // byte.
    for (std::size_t next = 2; next < length; ++next) {
        if (!Is_Continuation(bytes, index + next)) {
            return 0;
        }
    }
    return length;
}

} // namespace Vorn::Lists::JSON
