// Configuration text: keys, leaf lines and the typed forms, each with its refusal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/configuration/configuration_text.hpp"
#include "library/kernel/errors.hpp"
#include "library/lists/lists.hpp"
#include "testing/loopback/message_of.hpp"

namespace {

using namespace Vorn::Configuration_Text;

// Checks the pure text functions directly, without trees or caps. Accepted input is compared by
// value and refused input by its exact message, since callers show these messages to users of the
// settings. Misuse of the key functions, and integers refused by the Lists parser, are checked by
// exception type alone. The two helpers turn literals into leaf bytes and catch the module's own
// Format_Error.
std::vector<std::uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

std::string Message_Of(auto&& call) {
    return Vorn::Testing::Message_Of<Format_Error>(call);
}

TEST(Configuration_Text, Keys) {
    // Blanks are allowed inside names, and so are dots, as long as the whole name is not "." or
    // "..".
    for (const char* key : {"background", "background/colour", "a b/c d", "x/.y/z.."})
        EXPECT_TRUE(Is_Valid_Key(key)) << key;
    for (const char* key : {"", "/a", "a/", "a//b", ".", "..", "a/./b", "a/..", "/"})
        EXPECT_FALSE(Is_Valid_Key(key)) << key;
    EXPECT_EQ(Name_Count("a/bc/d"), 3);
    EXPECT_EQ(Name("a/bc/d", 2), "bc");
    EXPECT_EQ(Name("a/bc/d", 3), "d");
    // One past the last name, and below it a malformed key: both break preconditions, so they
    // raise Program_Error and not Format_Error.
    EXPECT_THROW(Name("a/bc/d", 4), Vorn::Program_Error);
    EXPECT_THROW(Name_Count("a//b"), Vorn::Program_Error);
}

TEST(Configuration_Text, LeafLines) {
    EXPECT_EQ(Leaf_Line(Bytes("")), "");
    // A lone line end is dropped and leaves an empty line, the same result as for an empty leaf.
    EXPECT_EQ(Leaf_Line(Bytes("\n")), "");
    EXPECT_EQ(Leaf_Line(Bytes("\r\n")), "");
    EXPECT_EQ(Leaf_Line(Bytes("no line end")), "no line end");
    // The limit applies after the line end is dropped: 1026 bytes pass here, while 1025 characters
    // without a line end fail below.
    EXPECT_EQ(Leaf_Line(Bytes(std::string(1024, 'x') + "\r\n")), std::string(1024, 'x'));
    EXPECT_EQ(Message_Of([] { Leaf_Line(Bytes(std::string(1025, 'x'))); }),
              "a leaf longer than one line can hold");
    EXPECT_EQ(Message_Of([] { Leaf_Line(Bytes("one\ntwo\n")); }), "a leaf of more than one line");
    // A CR without an LF after it is not taken as the line end, so it stays in the text and is
    // refused.
    EXPECT_EQ(Message_Of([] { Leaf_Line(Bytes("one\r")); }), "a leaf of more than one line");
}

TEST(Configuration_Text, TypedForms) {
    EXPECT_TRUE(To_Boolean("TRUE"));
    EXPECT_FALSE(To_Boolean("False"));
    EXPECT_EQ(Message_Of([] { To_Boolean("yes"); }), "not true or false: yes");
    EXPECT_EQ(To_Position("Tile", "centre tile fill"), 2);
    EXPECT_EQ(To_Position("fill", "centre tile fill"), 3);
    EXPECT_EQ(Message_Of([] { To_Position("tiles", "centre tile fill"); }),
              "not one of centre tile fill: tiles");
    EXPECT_EQ(To_Colour("#ABCDEF"), 0xAB'CDEFu);
    EXPECT_EQ(To_Colour("#00ff10"), 0x00'FF10u);
    // In turn: no "#" and too short, one digit too few, one too many, seven characters without the
    // "#", and a last character that is not a hexadecimal digit.
    for (const char* bad : {"red", "#ABCDE", "#ABCDEFF", "ABCDEF0", "#ABCDEG"})
        EXPECT_EQ(Message_Of([&] { To_Colour(bad); }), std::string("not a colour #rrggbb: ") + bad);
    EXPECT_EQ(To_Integer("42"), 42);
    EXPECT_EQ(To_Integer("-7"), -7);
    // The smallest 64-bit value must be read without overflow, though its magnitude is one more
    // than the largest positive value.
    EXPECT_EQ(To_Integer("-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(Message_Of([] { To_Integer("4 2"); }), "not a decimal number: 4 2");
    EXPECT_EQ(Message_Of([] { To_Integer(""); }), "not a decimal number: ");
    // These three consist only of digits and "-", so they pass the character filter and are
    // refused by the Lists parser. The last is one above the largest 64-bit value.
    EXPECT_THROW(To_Integer("-"), Vorn::Lists::Format_Error);
    EXPECT_THROW(To_Integer("4-2"), Vorn::Lists::Format_Error);
    EXPECT_THROW(To_Integer("9223372036854775808"), Vorn::Lists::Format_Error);
}

} // namespace
