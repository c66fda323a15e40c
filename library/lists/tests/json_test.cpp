// JSON tokens and the value helpers: numbers, strings with escapes and UTF-8 checks, skipping
// of unknown values, the writer's escapes and replacement of bytes that are not UTF-8.
#include <gtest/gtest.h>

#include <string>

#include "library/lists/lists_json.hpp"
#include "library/lists/lists_values.hpp"
#include "library/lists/tests/list_fixtures.hpp"

namespace Vorn::Lists {
namespace {

using Testing::Message_Of;

TEST(JSON_Numbers, ReadIntegersAndRefuseTheRest) {
    struct Case {
        const char* Text;
        bool Negative;
        std::uint64_t Magnitude;
        std::size_t Position; // where reading stopped
        const char* Message;  // nullptr: read
    };
    // Position is where the caller goes on: four blanks and two digits give 6, and "12x" stops at
    // 2, leaving the x to the caller's own check. "-0" keeps its sign beside a zero magnitude, and
    // 18446744073709551616 is one more than 64 bits hold.
    const Case cases[] = {
        {"0", false, 0, 1, nullptr},
        {" \t\r\n42", false, 42, 6, nullptr},
        {"-0", true, 0, 2, nullptr},
        {"12x", false, 12, 2, nullptr},
        {"18446744073709551615", false, UINT64_MAX, 20, nullptr},
        {"18446744073709551616", false, 0, 0, "a number too large"},
        {"00", false, 0, 0, "a number with a leading zero"},
        {"-01", false, 0, 0, "a number with a leading zero"},
        {"1.5", false, 0, 0, "a number with a fraction or an exponent"},
        {"1e3", false, 0, 0, "a number with a fraction or an exponent"},
        {"1E3", false, 0, 0, "a number with a fraction or an exponent"},
        {"+1", false, 0, 0, "expected a number"},
        {"-", false, 0, 0, "expected a number"},
        {"- 1", false, 0, 0, "expected a number"},
        {"", false, 0, 0, "expected a number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        JSON::Source source(c.Text);
        if (c.Message != nullptr) {
            EXPECT_EQ(Message_Of([&] { JSON::Get_Number(source); }), c.Message);
            continue;
        }
        const JSON::Number number = JSON::Get_Number(source);
        EXPECT_EQ(number.Negative, c.Negative);
        EXPECT_EQ(number.Magnitude, c.Magnitude);
        EXPECT_EQ(source.Position, c.Position);
    }
    EXPECT_EQ(JSON::Image(0), "0");
    EXPECT_EQ(JSON::Image(UINT64_MAX), "18446744073709551615");
    // Every length of digits, and the values around the nine-digit parts the writer uses.
    std::uint64_t power = 1;
    // power runs from 1 to 10^19. The last multiplication and 9 * 10^19 + 1 exceed 64 bits and
    // wrap, which is defined for unsigned numbers; std::to_string gets the same wrapped value, so
    // the comparison still holds.
    for (int digits = 1; digits <= 20; ++digits, power *= 10) {
        // For digits = 10 this tries 1000000000 and 999999999, either side of a nine-digit part,
        // and 1000000007, whose lower part must keep its zeros as 000000007.
        for (const std::uint64_t value : {power, power - 1, power + 7, power * 9 + 1}) {
            EXPECT_EQ(JSON::Image(value), std::to_string(value)) << value;
        }
    }
}

TEST(JSON_Strings, ReadEscapesSurrogatesAndOnlyUTF8) {
    struct Case {
        std::string Text;
        std::string Bytes;   // the string read
        const char* Message; // nullptr: read
    };
    // The raw strings hand the escapes to the reader untouched by C++. The pair D83D DE00 joins to
    // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which is four bytes in UTF-8; half a pair is
    // refused. A bad hex digit in the second half is reported as a bad escape, not as a lone
    // surrogate. The expected text that starts with a zero byte needs its size, 6, or it would end
    // up empty.
    const Case cases[] = {
        {R"("plain / and \u007f")", "plain / and \x7f", nullptr},
        {R"(  "\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t", nullptr},
        {R"("\u0000\u00e9\u20AC")", std::string("\0\xC3\xA9\xE2\x82\xAC", 6), nullptr},
        {R"("\uD83D\uDE00")", "\xF0\x9F\x98\x80", nullptr},
        {"\"\xC3\xA9\xE2\x82\xAC\xF4\x8F\xBF\xBF\"", "\xC3\xA9\xE2\x82\xAC\xF4\x8F\xBF\xBF",
         nullptr},
        {R"("\uD83D")", "", "a lone surrogate"},
        {R"("\uD83Dx")", "", "a lone surrogate"},
        {R"("\uD83D\n")", "", "a lone surrogate"},
        {R"("\uD83D\u0041")", "", "a lone surrogate"},
        {R"("\uDE00")", "", "a lone surrogate"},
        {R"("\uD83D\uDE0G")", "", "a bad \\u escape"},
        {R"("\u12")", "", "a bad \\u escape"},
        {R"("\x")", "", "a bad escape"},
        {"\"\\", "", "a bad escape"},
        {"\"abc", "", "a string with no end"},
        {"\"a\tb\"", "", "a control character in a string"},
        {"abc", "", "expected '\"'"},
        {"\"\x80\"", "", "a string that isn't UTF-8"},
        {"\"\xC0\x80\"", "", "a string that isn't UTF-8"},         // overlong
        {"\"\xE0\x9F\xBF\"", "", "a string that isn't UTF-8"},     // overlong
        {"\"\xED\xA0\x80\"", "", "a string that isn't UTF-8"},     // a surrogate
        {"\"\xF4\x90\x80\x80\"", "", "a string that isn't UTF-8"}, // above 10FFFF
        {"\"\xF5\x80\x80\x80\"", "", "a string that isn't UTF-8"},
        {"\"\xE2\x82\"", "", "a string that isn't UTF-8"}, // cut by the quote
        {"\"\xE2\x82", "", "a string that isn't UTF-8"},   // cut by the end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        JSON::Source source(c.Text);
        if (c.Message != nullptr) {
            EXPECT_EQ(Message_Of([&] { JSON::Get_String(source); }), c.Message);
            continue;
        }
        EXPECT_EQ(JSON::Get_String(source), c.Bytes);
        // Holds only if the closing quote was consumed as well.
        EXPECT_TRUE(JSON::At_End(source));
    }
}

TEST(JSON_Strings, WriterEscapesControlsAndReplacesBadBytes) {
    struct Case {
        std::string Bytes;
        std::string Text;
    };
    // Replacement goes byte by byte: ED A0 80, an encoded surrogate, and F0 9F 98, a character
    // without its last byte, give three U+FFFD each and not one. 7F and the slash are written as
    // they are, while characters below 0x20 are escaped.
    const Case cases[] = {
        {"\x41\xC3\xA9\xFF\x0A", "\"A\xC3\xA9\xEF\xBF\xBD\\n\""},
        {std::string("\0\x01\x1f\x7f/", 5), "\"\\u0000\\u0001\\u001f\x7f/\""},
        {"\"\\\b\t\n\f\r", "\"\\\"\\\\\\b\\t\\n\\f\\r\""},
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"\xF0\x9F\x98", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
        {"", "\"\""},
    };
    for (const Case& c : cases) {
        // Put_String appends; the leading "<" would be lost if it replaced the text.
        std::string out = "<";
        JSON::Put_String(out, c.Bytes);
        EXPECT_EQ(out, "<" + c.Text);
        // Whatever the bytes, the writer makes a string the reader takes.
        JSON::Source source(c.Text);
        EXPECT_NO_THROW(JSON::Get_String(source));
    }
}

TEST(JSON_Values, SkipAnyWellFormedValue) {
    struct Case {
        std::string Text;
        std::size_t Position;
        const char* Message;
    };
    // Blanks before the value are passed over and those after it are not: the first value starts
    // at 1 and its last bracket is at 49, so Position is 50 and the blank and comma remain. "[1,"
    // and "[1" both end early but differ in message, because a comma calls for a value and a value
    // for a comma or the bracket.
    const Case cases[] = {
        {R"( [1, {"a": [null, true, false], "b": {}}, [], "s"] ,)", 50, nullptr},
        {"1e+5,", 4, nullptr},
        {"nullx", 4, nullptr},
        {"{}", 2, nullptr},
        {"word", 0, "expected a value"},
        {"", 0, "expected a value"},
        {"[1 2]", 0, "expected ','"},
        {"[1}", 0, "expected ','"},
        {"[1,", 0, "expected a value"},
        {"{\"a\" 1}", 0, "expected ':'"},
        {"{1: 2}", 0, "expected '\"'"},
        {"[", 0, "expected a value"},
        {"[1", 0, "expected ','"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        JSON::Source source(c.Text);
        if (c.Message != nullptr) {
            EXPECT_EQ(Message_Of([&] { JSON::Skip_Value(source); }), c.Message);
            continue;
        }
        JSON::Skip_Value(source);
        EXPECT_EQ(source.Position, c.Position);
    }

    // Hostile nesting costs no call stack.
    JSON::Source deep(std::string(1'000'000, '[') + std::string(1'000'000, ']'));
    JSON::Skip_Value(deep);
    EXPECT_TRUE(JSON::At_End(deep));
    JSON::Source open_only(std::string(1'000'000, '['));
    EXPECT_EQ(Message_Of([&] { JSON::Skip_Value(open_only); }), "expected a value");
}

// Unknown members are skipped, so their numbers must be JSON's numbers exactly: a sign only in
// front, no leading zero, digits after a dot, digits in an exponent. What follows a number is left
// for the caller's separator.
TEST(JSON_Values, SkipNumbersByJSONsGrammar) {
    struct Case {
        const char* Text;
        std::size_t Position; // where skipping stopped
        const char* Message;  // nullptr: skipped
    };
    // Skipping has no limit on size, so 25 digits pass here although Get_Number refuses what
    // exceeds 64 bits. A sign or letter after a complete number just ends it: "1e+5-3" stops at 4.
    // An exponent may start with zeros, unlike the integer part. "-.5" has begun a number and
    // fails as one, while ".5" and "+1" begin no value at all.
    const Case cases[] = {
        {"0", 1, nullptr},
        {"-0", 2, nullptr},
        {"7", 1, nullptr},
        {"1234567890123456789012345", 25, nullptr},
        {"0.0", 3, nullptr},
        {"-12.5", 5, nullptr},
        {"1e3", 3, nullptr},
        {"1E+3", 4, nullptr},
        {"2e-308", 6, nullptr},
        {"-0.5E-07", 8, nullptr},
        {"123.456e789", 11, nullptr},
        {"1+2", 1, nullptr},
        {"1e+5-3", 4, nullptr},
        {"12x", 2, nullptr},
        {"0,", 1, nullptr},
        {"-", 0, "expected a number"},
        {"-.5", 0, "expected a number"},
        {"-x", 0, "expected a number"},
        {"- 1", 0, "expected a number"},
        {"012", 0, "a number with a leading zero"},
        {"-01", 0, "a number with a leading zero"},
        {"00", 0, "a number with a leading zero"},
        {"1.", 0, "a number with a bad fraction"},
        {"1.e5", 0, "a number with a bad fraction"},
        {"0.-1", 0, "a number with a bad fraction"},
        {"1e", 0, "a number with a bad exponent"},
        {"0e+", 0, "a number with a bad exponent"},
        {"1E-", 0, "a number with a bad exponent"},
        {"1e+-5", 0, "a number with a bad exponent"},
        {"1.5e.5", 0, "a number with a bad exponent"},
        {".5", 0, "expected a value"},
        {"+1", 0, "expected a value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        JSON::Source source(c.Text);
        if (c.Message != nullptr) {
            EXPECT_EQ(Message_Of([&] { JSON::Skip_Value(source); }), c.Message);
            continue;
        }
        JSON::Skip_Value(source);
        EXPECT_EQ(source.Position, c.Position);
    }
}

TEST(JSON_Values, ExpectNamesTheCharacterAlsoAtTheEnd) {
    JSON::Source source(" :");
    // Passes over the blank and consumes the colon, so the next call meets the end of the text and
    // still has to name the comma it wanted.
    JSON::Expect(source, ':');
    EXPECT_EQ(Message_Of([&] { JSON::Expect(source, ','); }), "expected ','");
    EXPECT_EQ(std::string("expected ','").size(), 12u);
    JSON::Source trailing("1 x");
    // Get_Number stops after the 1 without complaint; it takes Expect_End to refuse the x behind
    // the blank.
    JSON::Get_Number(trailing);
    EXPECT_EQ(Message_Of([&] { JSON::Expect_End(trailing); }), "text after the value");
}

TEST(Value_Texts, IntegersInRange) {
    // The range depends on the sign: the magnitude 9223372036854775808 is accepted after a minus
    // and refused without one.
    EXPECT_EQ(Values::Integer_Value(" -9223372036854775808 "), INT64_MIN);
    EXPECT_EQ(Values::Integer_Value("9223372036854775807"), INT64_MAX);
    // Minus zero equals zero and is a valid unsigned value; -1 is refused.
    EXPECT_EQ(Values::Unsigned_Value("-0"), 0u);
    EXPECT_EQ(Values::Unsigned_Value("18446744073709551615"), UINT64_MAX);
    EXPECT_EQ(Values::Image(1234), "1234");
    const std::pair<const char*, const char*> failures[] = {
        {"9223372036854775808", "a number out of range"},
        {"-9223372036854775809", "a number out of range"},
        {"12 x", "text after the value"},
    };
    for (const auto& [text, message] : failures) {
        EXPECT_EQ(Message_Of([&] { Values::Integer_Value(text); }), message) << text;
    }
    EXPECT_EQ(Message_Of([] { Values::Unsigned_Value("-1"); }), "a negative number");
}

TEST(Value_Texts, LiteralsByPositionAndName) {
    const std::string_view list = "branch leaf other";
    EXPECT_EQ(Values::Literal(0, list), "\"branch\"");
    EXPECT_EQ(Values::Literal(1, list), "\"leaf\"");
    EXPECT_EQ(Values::Literal(2, list), "\"other\"");
    // A position is the number of blanks before the literal, so two blanks in a row enclose an
    // empty one: in "a  b", a is 0, the empty literal 1 and b 2. Position counts the same way and
    // finds b at 2.
    EXPECT_EQ(Values::Literal(1, "a  b"), "\"\"");
    // Nothing follows the last blank of "a ", and that is no literal, unlike the empty one between
    // two blanks.
    for (const auto& [position, text] :
         {std::pair<std::size_t, std::string_view>{3, list}, {0, ""}, {1, "a "}}) {
        EXPECT_EQ(Message_Of([&] { Values::Literal(position, text); }),
                  "no literal at that position");
    }
    EXPECT_EQ(Values::Position(" \"LEAF\" ", list), 1u);
    EXPECT_EQ(Values::Position("\"other\"", list), 2u);
    EXPECT_EQ(Values::Position("\"b\"", "a  b"), 2u);
    // Only letter case is folded here. The hyphen stays, so the text doesn't match ordinary_file,
    // although the listing record's From_Text takes "Special-File"; the message shows the lowered
    // text.
    EXPECT_EQ(Message_Of([] {
                  Values::Position("\"Ordinary-File\"", "directory ordinary_file special_file");
              }),
              "no literal ordinary-file");
    // The value must be a JSON string, so a bare word fails even though the list has that literal.
    EXPECT_EQ(Message_Of([&] { Values::Position("leaf", list); }), "expected '\"'");
    // The quote and the control character have to be escaped by Quote and restored by Unquote for
    // the bytes to come back unchanged.
    EXPECT_EQ(Values::Unquote(Values::Quote("a\"\x01")), "a\"\x01");
}

} // namespace
} // namespace Vorn::Lists
