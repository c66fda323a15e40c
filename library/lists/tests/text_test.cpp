// The text form of records: writing every wire kind, reading it back in any member order, the
// messages that name the offending field, defaults and required fields.
#include <gtest/gtest.h>

#include <string>

#include "library/kernel/errors.hpp"
#include "library/lists/lists_text.hpp"
#include "library/lists/tests/list_fixtures.hpp"

namespace Vorn::Lists {
namespace {

using Testing::Message_Of;
using Testing::Wire;

// Every wire kind, and a record inside a record.
Bytes Sample_Table() {
    // The leading 8 counts only the top-level fields. A record's children follow it directly, so
    // inner announces 2 (depth and leaf) and leaf announces 1 (note). A field added here has to be
    // matched in these counts, in Sample_Fields and in Sample_Text.
    return Wire()
        .Word(8)
        .Number_Field("count", 1)
        .Number_Field("total", 2, "B", 2)
        .Number_Field("delta", 3)
        .Number_Field("offset", 4, "ns", 1, "1970-01-01T00:00:00Z")
        .Plain_Field("ready", 5)
        .Enumeration_Field("colour", {"red", "green", "light_blue"})
        .Plain_Field("label", 7)
        .Record_Field("inner", 2)
        .Number_Field("depth", 1)
        .Record_Field("leaf", 1)
        .Plain_Field("note", 7)
        .Data;
}

// Leaf is framed on its own as a record of 1 field, then appended after the depth word as the
// second field of inner.
Bytes Sample_Inner(std::uint32_t depth, std::string_view note) {
    return Format::Frame(2,
                         Wire().Word(depth).Append(Format::Frame(1, Wire().Text(note).Data)).Data);
}

// The body without its frame, so that each caller chooses the field count of the header. The
// numbers sit at the limits of their types and take a fixed 32 bytes (4 + 8 + 4 + 8 + 4 + 4)
// before the label; the tests that patch bytes by offset or reuse the numbers rely on that. The
// 0xFF that ends the note is not valid UTF-8.
Bytes Sample_Fields(std::string_view label, std::uint32_t colour = 2) {
    return Wire()
        .Word(4294967295u)
        .Double(18446744073709551615u)
        .Word(static_cast<std::uint32_t>(-2147483647 - 1))
        .Double(static_cast<std::uint64_t>(INT64_MIN))
        .Word(7)
        .Word(colour)
        .Text(label)
        .Append(Sample_Inner(3, "n\xFF"))
        .Data;
}

// Ready is stored as 7 and written as true, colour 2 is the third literal because literals count
// from 0, and the lone 0xFF of the note comes out as EF BF BD, the UTF-8 form of U+FFFD. The
// original note therefore cannot be regained from this text.
const char* const Sample_Text =
    "{\"count\":4294967295,\"total\":18446744073709551615,\"delta\":-2147483648,"
    "\"offset\":-9223372036854775808,\"ready\":true,\"colour\":\"light_blue\",\"label\":\"a\\\"b\","
    "\"inner\":{\"depth\":3,\"leaf\":{\"note\":\"n\xEF\xBF\xBD\"}}}";

TEST(Record_Text, WritesEveryWireKindInFieldOrder) {
    const Bytes table = Sample_Table();
    const Bytes record = Format::Frame(8, Sample_Fields("a\"b"));
    EXPECT_EQ(Text::To_Text(table, record), Sample_Text);

    // A record carrying fewer fields than the table shows only those; more are ignored.
    EXPECT_EQ(Text::To_Text(table, Format::Frame(2, Wire().Word(1).Double(2).Data)),
              "{\"count\":1,\"total\":2}");
    EXPECT_EQ(
        Text::To_Text(table, Format::Frame(9, Wire().Append(Sample_Fields("x")).Word(5).Data)),
        Text::To_Text(table, Format::Frame(8, Sample_Fields("x"))));
    EXPECT_EQ(Text::To_Text(Format::Description{}, Format::Frame(0, {})), "{}");
    // The magnitude 9223372036854775808 does not fit in a signed 64-bit integer, so an image made
    // by negating the value first would overflow.
    EXPECT_EQ(Text::Image(INT64_MIN), "-9223372036854775808");
    EXPECT_EQ(Text::Image(0), "0");
}

TEST(Record_Text, WritingRefusesRecordsThatDoNotHoldTheirFields) {
    const Format::Description description = Format::Describe(Sample_Table());
    const Bytes good = Format::Frame(8, Sample_Fields("label"));
    struct Case {
        const char* What;
        Bytes Record;
        const char* Message;
    };
    Bytes long_label = good;
    // Offset 36 is the 4-byte record header plus the 32 bytes of numbers. The 200 replaces the low
    // byte of the length 5.
    long_label[36] = 200; // the label's length word: past the record
    Bytes short_inner = good;
    // From offset 36 the label takes 4 bytes of length, 5 of text and 3 of padding, which puts the
    // inner header at 48. A record's length includes its own header, so 2 is less than the header
    // alone.
    short_inner[48] = 2; // the inner record's length
    // Colour has the literals 0 to 2, which makes 3 the first value refused. In the last case the
    // header promises three fields but the bytes end after total, so reading delta runs out of
    // record.
    const Case cases[] = {
        {"no header", Bytes{8, 0}, "a record is cut short"},
        {"a header longer than the bytes", Bytes(good.begin(), good.end() - 1),
         "a record is cut short"},
        {"a string past the end", long_label, "a record is cut short"},
        {"a nested record of length 2", short_inner, "a record's length is too small"},
        {"an enumeration beyond its literals", Format::Frame(8, Sample_Fields("x", 3)),
         "field colour has no literal 3"},
        {"a header counting more fields than there are",
         Format::Frame(3, Wire().Word(1).Double(2).Data), "a record is cut short"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        EXPECT_EQ(Message_Of([&] { Text::To_Text(description, c.Record); }), c.Message);
    }
    Bytes huge_label = good;
    // The four bytes FD FF FF 7F are little-endian. Rounding 0x7FFFFFFD up to a multiple of 4
    // gives 0x80000000, one more than a signed 32-bit integer holds, and this ends in a
    // Range_Error where the length 200 gave a format error.
    huge_label[36] = 0xFD; // a length of 16#7FFF_FFFD#: no padded size
    huge_label[37] = huge_label[38] = 0xFF;
    huge_label[39] = 0x7F;
    EXPECT_THROW(Text::To_Text(description, huge_label), Range_Error);
}

TEST(Record_Text, ReadsMembersInAnyOrderWithUnknownOnesSkipped) {
    const Format::Description description = Format::Describe(Sample_Table());
    const Bytes record = Format::Frame(8, Sample_Fields("a\"b"));
    // Besides the order, this varies what the reader must treat as equal: INNER and Colour differ
    // from the field names in case, Light-Blue stands for light_blue, and the escaped U+FFFD
    // stands for its three raw bytes. The unknown member nests an array and an object, so skipping
    // it has to follow the brackets.
    const std::string text = std::string(" {\n") +
                             "\"INNER\" : { \"leaf\" : {\"note\":\"n\\uFFFD\"}, \"depth\":3 },\n"
                             "\"unknown\": [1, {\"x\": [null, true]}, \"s\"],\n"
                             "\"Colour\": \"Light-Blue\", \"label\": \"a\\\"b\", \"ready\": true,\n"
                             "\"offset\": -9223372036854775808, \"delta\": -2147483648,\n"
                             "\"total\": 18446744073709551615, \"count\": 4294967295 } \t";
    // The records are compared byte by byte: order, white space and spelling must leave no trace
    // in what is built.
    EXPECT_EQ(Text::From_Text(description, text), Text::From_Text(description, Sample_Text));
    EXPECT_EQ(Text::To_Text(description, Text::From_Text(description, text)), Sample_Text);
    const Bytes read = Text::From_Text(description, Sample_Text);
    // Only the texts can agree here. In the bytes, the note of the original record ends in 0xFF,
    // while the one read back holds the three bytes of U+FFFD.
    EXPECT_EQ(Text::To_Text(description, read), Text::To_Text(description, record));
}

// A value in a member no field takes must still be JSON: a record whose unknown member holds a
// text that is not a JSON number is refused.
TEST(Record_Text, AnUnknownMemberThatIsNotJSONIsRefused) {
    const Format::Description description = Format::Describe(Sample_Table());
    // Without its opening brace the sample can follow any first member. The remaining fields are
    // complete and valid, so a message can only come from the unknown member.
    const std::string rest = std::string(Sample_Text).substr(1);
    struct Case {
        const char* Value;
        const char* Message;
    };
    // In 1+2 and 1e5-3 the number ends before the sign, as 1 and 1e5, so the complaint is about
    // the missing comma and not about the number.
    const Case cases[] = {
        {"1.", "a number with a bad fraction"},
        {"-", "expected a number"},
        {"012", "a number with a leading zero"},
        {"1+2", "expected ','"},
        {"0e+", "a number with a bad exponent"},
        {"-.5", "expected a number"},
        {"1e5-3", "expected ','"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Value);
        const std::string text = std::string("{\"unknown\":") + c.Value + "," + rest;
        EXPECT_EQ(Message_Of([&] { Text::From_Text(description, text); }), c.Message);
    }
    // A fraction and an exponent are fine in a skipped member, although a number field such as
    // count refuses them.
    const std::string valid = "{\"unknown\":-0.5e+3," + rest;
    EXPECT_EQ(Text::From_Text(description, valid), Text::From_Text(description, Sample_Text));
}

TEST(Record_Text, ReadingNamesTheOffendingField) {
    const Format::Description description = Format::Describe(Sample_Table());
    // All fields but count, with the closing brace of the whole record; each case built by the
    // helper below supplies count itself.
    const std::string rest =
        "\"total\":0,\"delta\":0,\"offset\":0,\"ready\":false,\"colour\":\"red\",\"label\":\"\","
        "\"inner\":{\"depth\":0,\"leaf\":{\"note\":\"\"}}}";
    auto with = [&](const std::string& first) { return "{" + first + "," + rest; };
    struct Case {
        std::string Text;
        const char* Message;
    };
    // Limits are tried one step outside: 4294967296 is 2^32, and 18446744073709551616 is 2^64,
    // which fails as a number before the range of count matters. Many cases give a single field
    // and still expect the message about its value, since a bad value is reported before missing
    // fields are looked for. Likewise an inner record is checked for missing fields when it ends,
    // so inner.leaf.note is named although count is missing too.
    const Case cases[] = {
        {with("\"count\":4294967296"), "field count is out of range"},
        {with("\"count\":-1"), "field count is out of range"},
        {with("\"count\":18446744073709551616"), "a number too large"},
        {with("\"count\":1.5"), "a number with a fraction or an exponent"},
        {with("\"count\":\"1\""), "expected a number"},
        {with("\"count\":1,\"Count\":2"), "field count is given twice"},
        {with("\"count\":1,\"delta\":5"), "field delta is given twice"},
        {"{\"delta\":2147483648}", "field delta is out of range"},
        {"{\"delta\":-2147483649}", "field delta is out of range"},
        {"{\"offset\":9223372036854775808}", "field offset is out of range"},
        {"{\"ready\":True}", "field ready is true or false"},
        {"{\"ready\":truex}", "expected ','"},
        {"{\"colour\":1}", "field colour is an enumeration literal"},
        {"{\"colour\":\"blue\"}", "field colour has no literal blue"},
        {"{\"label\":5}", "field label is a string"},
        {"{\"inner\":[]}", "field inner is a record"},
        {"{\"inner\":{\"leaf\":{\"note\":1}}}", "field inner.leaf.note is a string"},
        {"{\"inner\":{\"depth\":0,\"leaf\":{}}}", "field inner.leaf.note is missing"},
        {with("\"count\":0") + " x", "text after the value"},
        {"{\"count\":0,}", "expected '\"'"},
        {"{\"count\" 0}", "expected ':'"},
        {"{\"count\":0 \"total\":1}", "expected ','"},
        {"[]", "expected '{'"},
        {"{\"count\":0", "expected ','"},
        {"{}", "field count is missing"},
        {"{\"x\":[1,}", "expected a value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(Message_Of([&] { Text::From_Text(description, c.Text); }), c.Message);
    }
    // Minus zero is the one negative spelling that an unsigned field takes; -1 is refused above.
    EXPECT_NO_THROW(Text::From_Text(description, with("\"count\":-0")));
}

TEST(Record_Text, MissingFieldsComeFromDefaultsUnlessRequired) {
    const Bytes table = Sample_Table();
    const Bytes defaults = Format::Frame(8, Sample_Fields("default"));
    // The result equals the defaults byte for byte, so absent fields are copied as they are: ready
    // stays 7 and the note keeps its 0xFF, which a detour through text would have changed.
    EXPECT_EQ(Text::From_Text(table, " {} ", defaults, ""), defaults);

    const Bytes numbers = Sample_Fields("");
    const Bytes read =
        Text::From_Text(table, "{\"label\":\"mine\",\"inner\":{\"depth\":9}}", defaults, "label ");
    // The first 32 bytes are the numbers up to colour, taken from the defaults. The inner record
    // is merged field by field: depth is the 9 from the text, while the leaf that the text leaves
    // out comes from the defaults. The required label raises nothing because the text gives it.
    EXPECT_EQ(read, Format::Frame(8, Wire()
                                         .Append(Byte_View(numbers).first(32))
                                         .Text("mine")
                                         .Append(Sample_Inner(9, "n\xFF"))
                                         .Data));
    struct Case {
        const char* Required;
        const char* Message;
    };
    // Required names each end in a blank, and nested fields go by their dotted path. With both
    // label and count required and absent, count is reported: the order of the fields decides, not
    // the order of the list.
    const Case cases[] = {
        {"count ", "field count is missing"},
        {"label count ", "field count is missing"},
        {"inner.depth ", "field inner.depth is missing"},
        {"inner.leaf.note ", "field inner.leaf.note is missing"},
        {"count", "(no format error)"},   // a name counts only with its blank
        {"xcount ", "(no format error)"}, // and only as a whole name
        {"inner ", "(no format error)"},  // the inner record was given
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Required);
        EXPECT_EQ(Message_Of([&] {
                      Text::From_Text(table, "{\"inner\":{\"leaf\":{}}}", defaults, c.Required);
                  }),
                  c.Message);
    }
    // Defaults that lack a field fail where the field is looked up.
    EXPECT_EQ(Message_Of([&] {
                  // These defaults hold count and total only, which makes delta, the third field,
                  // the first one they cannot supply.
                  Text::From_Text(table, "{}", Format::Frame(2, Wire().Word(1).Double(2).Data), "");
              }),
              "record has no field delta");
}

TEST(Record_Text, NineLevelsAreTooDeep) {
    // The outermost record is level 1, so levels - 1 record fields are chained below it. For 2
    // levels the table is one field r holding one field n.
    auto nested = [](int levels) {
        Wire table;
        table.Word(1);
        for (int level = 1; level < levels; ++level) {
            table.Record_Field("r", 1);
        }
        table.Number_Field("n", 1);
        return Format::Describe(table.Data);
    };
    auto text = [](int levels) {
        std::string out;
        for (int level = 1; level < levels; ++level) {
            out += "{\"r\":";
        }
        out += "{\"n\":1}";
        // The innermost object has closed itself already, which leaves levels - 1 braces. For 2
        // levels the text is {"r":{"n":1}}.
        out += std::string(static_cast<std::size_t>(levels - 1), '}');
        return out;
    };
    const Format::Description eight = nested(8);
    EXPECT_EQ(Text::To_Text(eight, Text::From_Text(eight, text(8))), text(8));
    // Describing the table and reading the text both run inside the action, so the test holds
    // whichever of them refuses the ninth level.
    EXPECT_EQ(Message_Of([&] { Text::From_Text(nested(9), text(9)); }),
              "records nested too deeply");
}

} // namespace
} // namespace Vorn::Lists

namespace Vorn::Lists {
namespace {

// Lists of records as JSON arrays: written without white space, read back in one pass with
// white space anywhere, each object read as a single record is, defaults included.
TEST(Record_List_Text, ListsRoundTripAsArraysOfObjects) {
    const Format::Description description = Format::Describe(Sample_Table());
    // The labels cover an empty text and a line feed, which has to be escaped in JSON.
    const std::vector<Bytes> records = {Format::Frame(8, Sample_Fields("one")),
                                        Format::Frame(8, Sample_Fields("", 0)),
                                        Format::Frame(8, Sample_Fields("three\n", 1))};
    Text::List_Writer writer(description);
    std::string expected = "[";
    for (const Bytes& record : records) {
        writer.Append(record);
        // The text starts as a single bracket, so a size above 1 means that a record is already
        // there and a comma is due.
        expected += (expected.size() > 1 ? "," : "") + Text::To_Text(description, record);
    }
    const std::string text = writer.Finish();
    EXPECT_EQ(text, expected + "]");

    const std::string spaced = " [ " + Text::To_Text(description, records[0]) + " ,\n" +
                               Text::To_Text(description, records[1]) + "\t," +
                               Text::To_Text(description, records[2]) + " ] \r\n";
    for (const std::string& input : {text, spaced}) {
        Text::List_Reader reader(description, input);
        std::vector<Bytes> read;
        while (reader.Next()) {
            // Record_Bytes gives a view, so the bytes are copied out before Next moves the reader
            // on.
            const Byte_View record = reader.Record_Bytes();
            read.emplace_back(record.begin(), record.end());
        }
        // Asking again after the end must keep answering false.
        EXPECT_FALSE(reader.Next());
        EXPECT_EQ(read.size(), records.size());
        // Bounded by both sizes, because a failed size check above does not stop the test.
        for (std::size_t i = 0; i < read.size() && i < records.size(); ++i) {
            // The expected bytes go through text as well: the 0xFF in each note has become U+FFFD,
            // so the original records would not compare equal.
            EXPECT_EQ(read[i],
                      Text::From_Text(description, Text::To_Text(description, records[i])));
        }
    }

    Text::List_Writer empty(description);
    EXPECT_EQ(empty.Finish(), "[]");
    Text::List_Reader none(description, " [ ] ");
    EXPECT_FALSE(none.Next());
}

TEST(Record_List_Text, MalformedListsAreRefusedWithTheRecordMessages) {
    const Format::Description description = Format::Describe(Sample_Table());
    const std::string record = Sample_Text;
    struct Case {
        std::string Text;
        const char* Message;
    };
    // A bad record after a good one is reached only by a later call of Next, with the same message
    // a single record gives. After a comma another object must follow, so a closing bracket there
    // is refused.
    const Case cases[] = {
        {record, "expected '['"},
        {"", "expected '['"},
        {"[", "expected '{'"},
        {"[" + record, "expected ','"},
        {"[" + record + ",]", "expected '{'"},
        {"[" + record + "," + record + "] x", "text after the value"},
        {"[" + record + "][]", "text after the value"},
        {"[1]", "expected '{'"},
        {"[" + record + ",{\"count\":-1}]", "field count is out of range"},
        {"[" + record + ",{\"count\":1}]", "field total is missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        // The reader is made outside the checked action, so even a missing opening bracket has to
        // be reported by Next and not by the constructor.
        Text::List_Reader reader(description, c.Text);
        EXPECT_EQ(Message_Of([&] {
                      while (reader.Next()) {
                      }
                  }),
                  c.Message);
    }

    // Defaults and required fields apply to every record of the list.
    const Bytes defaults = Format::Frame(8, Sample_Fields("default"));
    Text::List_Reader reader(description, "[{\"count\":5},{\"count\":6,\"label\":\"x\"}]", defaults,
                             "count ");
    ASSERT_TRUE(reader.Next());
    const std::string first = Text::To_Text(description, reader.Record_Bytes());
    // The comma belongs to the search, so that 5 cannot match the start of a longer number.
    EXPECT_NE(first.find("\"count\":5,"), std::string::npos);
    EXPECT_NE(first.find("\"label\":\"default\""), std::string::npos);
    ASSERT_TRUE(reader.Next());
    EXPECT_NE(Text::To_Text(description, reader.Record_Bytes()).find("\"label\":\"x\""),
              std::string::npos);
    EXPECT_FALSE(reader.Next());
    // The defaults do hold a count, but a required field must come from the text itself.
    Text::List_Reader required(description, "[{\"label\":\"x\"}]", defaults, "count ");
    EXPECT_EQ(Message_Of([&] { required.Next(); }), "field count is missing");
}

} // namespace
} // namespace Vorn::Lists
