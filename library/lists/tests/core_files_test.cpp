// The directory-listing record: its field table and rows byte for byte, decoding of short and
// malformed rows, and its text form.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "library/kernel/errors.hpp"
#include "library/lists/core_files.hpp"
#include "library/lists/lists_format.hpp"
#include "library/lists/tests/list_fixtures.hpp"

namespace Vorn::Interfaces::Core::Files {
namespace {

using Lists::Bytes;
using Lists::Testing::Message_Of;
using Lists::Testing::Wire;

TEST(Listing_Record, FieldTableMatchesItsLayoutByteForByte) {
    using Item = std::variant<std::uint32_t, std::string_view>;
    // Offset is where the value must start. A text takes a length word plus its bytes padded to a
    // multiple of four: "string" at 12 takes 4 + 8, so the next entry is at 24, while the empty
    // text at 204 takes the length word alone.
    struct Entry {
        std::size_t Offset;
        Item Value;
    };
    const Entry layout[] = {
        {0, 5u},
        {4, "name"},
        {12, "string"},
        {24, 7u},
        {28, "kind"},
        {36, "vorn.interfaces.files.directory.file_kind"},
        {84, 6u},
        {88, 3u},
        {92, "directory"},
        {108, "ordinary_file"},
        {128, "special_file"},
        {144, "size"},
        {152, "vorn.interfaces.core.units.bytes"},
        {188, 2u},
        {192, "B"},
        {200, 2u},
        {204, ""},
        {208, "created"},
        {220, "vorn.interfaces.core.units.time"},
        {256, 2u},
        {260, "ns"},
        {268, 1u},
        {272, "1970-01-01T00:00:00Z"},
        {296, "modified"},
        {308, "vorn.interfaces.core.units.time"},
        {344, 2u},
        {348, "ns"},
        {356, 1u},
        {360, "1970-01-01T00:00:00Z"},
    };
    Wire expected;
    for (const Entry& entry : layout) {
        // Checked before the value is appended, and with ASSERT, so the test stops at the first
        // entry out of place instead of reporting the same shift for those after it.
        ASSERT_EQ(expected.Data.size(), entry.Offset);
        if (const auto* word = std::get_if<std::uint32_t>(&entry.Value)) {
            expected.Word(*word);
        } else {
            expected.Text(std::get<std::string_view>(entry.Value));
        }
    }
    // Covers the last entry, which has no later offset to check it: 360 + 4 + 20 = 384.
    ASSERT_EQ(expected.Data.size(), 384u);
    EXPECT_EQ(Field_Table(), expected.Data);

    const Lists::Format::Description description = Lists::Format::Describe(Field_Table());
    ASSERT_EQ(description.Count, 5u);
    ASSERT_EQ(description.Fields.size(), 5u);
    const char* names[] = {"name", "kind", "size", "created", "modified"};
    for (std::size_t index = 0; index < 5; ++index) {
        EXPECT_EQ(description.Fields[index].Name, names[index]);
    }
    EXPECT_EQ(description.Names,
              (std::vector<std::string>{"directory", "ordinary_file", "special_file"}));
    EXPECT_EQ(description.Fields[2].Prefixes, Lists::Prefixes::BINARY);
    EXPECT_EQ(description.Fields[3].Prefixes, Lists::Prefixes::DECIMAL);
    EXPECT_EQ(description.Fields[4].Epoch, "1970-01-01T00:00:00Z");
    EXPECT_EQ(Record_Type_Id, 0x714E68F0'35E0EF9Du);
}

TEST(Listing_Record, RowsAreLaidOutAsWords) {
    // The numbers differ in their upper and lower halves, so swapped words or a cut to 32 bits
    // would show.
    const File_Info info{"a", File_Kind::ORDINARY_FILE, 0x1'0000'0002u, 0x3'0000'0004u,
                         0x5'0000'0006u};
    // The fixed part is 4 bytes of row header, 4 of name length, 4 of kind and 3 * 8 of numbers,
    // 36 in all. The five bytes of "hello" are padded to 8, giving 44.
    EXPECT_EQ(Encoded_Size(File_Info{}), 36u);
    EXPECT_EQ(Encoded_Size(File_Info{"hello"}), 44u);
    const Bytes row = To_Bytes(info);
    // The header word holds the field count in its top byte and the row length, header included,
    // in the lower 24 bits: 5 fields and 0x28 = 40 bytes.
    EXPECT_EQ(row, Wire()
                       .Word(0x0500'0028)
                       .Word(1)
                       .Raw({'a', 0, 0, 0})
                       .Word(1)
                       .Double(0x1'0000'0002u)
                       .Double(0x3'0000'0004u)
                       .Double(0x5'0000'0006u)
                       .Data);
    EXPECT_EQ(From_Bytes(row), info);

    // Rows placed one after another, each read from its own position.
    Bytes two(4 + 40 + 44, 0xEE);
    // Encode and Decode both return the position just past the row, where the next one starts: 4 +
    // 40 = 44, then 44 + 44 = 88, the size of the buffer.
    const std::size_t second = Encode(info, two, 4);
    EXPECT_EQ(second, 44u);
    EXPECT_EQ(Encode(File_Info{"hello"}, two, second), two.size());
    File_Info read;
    EXPECT_EQ(Decode(two, 4, read), 44u);
    EXPECT_EQ(read, info);
    EXPECT_EQ(Decode(two, 44, read), two.size());
    EXPECT_EQ(read.Name, "hello");
    EXPECT_THROW(Encode(info, two, 50), Range_Error);
    // A name of 16,777,216 bytes makes the row longer than a 24-bit length can state.
    EXPECT_THROW(Encode(File_Info{std::string(0x100'0000, 'x')}, two, 0), Range_Error);
}

TEST(Listing_Record, DecodeTakesShortRowsAndRefusesMalformedOnes) {
    // Three fields are the fewest a row may carry; created and modified are then 0. The length is
    // 4 + 8 + 4 + 8 = 24, or 0x18.
    const Bytes three = Wire().Word(0x0300'0018).Text("ab").Word(2).Double(77).Data;
    const File_Info short_info = From_Bytes(three);
    EXPECT_EQ(short_info, (File_Info{"ab", File_Kind::SPECIAL_FILE, 77, 0, 0}));
    const Bytes four = Wire().Word(0x0400'0020).Text("ab").Word(0).Double(77).Double(88).Data;
    EXPECT_EQ(From_Bytes(four), (File_Info{"ab", File_Kind::DIRECTORY, 77, 88, 0}));
    // A sixth field is passed over: Decode returns the end stated by the header, 44, so a
    // following row would still be found.
    const Bytes six =
        Wire().Word(0x0600'002C).Text("ab").Word(1).Double(1).Double(2).Double(3).Word(9).Data;
    File_Info info;
    EXPECT_EQ(Decode(six, 0, info), six.size());
    EXPECT_EQ(info.Modified, 3u);

    // The name length 0x7FFF'FFFF is the greatest without bit 31, yet it reaches far past the 24
    // bytes of the row. The last entry is too short to hold even a header word.
    const Bytes malformed[] = {
        Wire().Word(0x0200'0018).Text("ab").Word(2).Double(77).Data, // two fields
        Wire().Word(0x0300'0018).Text("ab").Word(3).Double(77).Data, // kind 3
        Wire().Word(0x0300'0003).Data,                               // length below 4
        Wire().Word(0x0300'0040).Text("ab").Word(2).Double(77).Data, // length past the bytes
        Wire().Word(0x0500'0018).Text("ab").Word(2).Double(77).Data, // fields past the length
        Wire().Word(0x0300'0018).Word(0x8000'0000).Word(2).Double(77).Data, // name length bit 31
        Wire().Word(0x0300'0018).Word(0x7FFF'FFFF).Word(2).Double(77).Data, // name past the row
        Bytes{0x18, 0},
    };
    for (const Bytes& row : malformed) {
        EXPECT_THROW(From_Bytes(row), Range_Error);
    }
}

TEST(Listing_Record, TextFormRoundTrips) {
    // The last number is the greatest 64-bit value, which would lose digits if it went through a
    // double.
    const File_Info info{"r\xC3\xA9sum\xC3\xA9.txt", File_Kind::ORDINARY_FILE, 4096,
                         1'700'000'000'000'000'000u, 18446744073709551615u};
    const std::string text = To_Text(info);
    EXPECT_EQ(text,
              "{\"name\":\"r\xC3\xA9sum\xC3\xA9.txt\",\"kind\":\"ordinary_file\",\"size\":4096,"
              "\"created\":1700000000000000000,\"modified\":18446744073709551615}");
    EXPECT_EQ(From_Text(text), info);
    // Member order is free, letter case is ignored, a hyphen stands for an underscore, and missing
    // times become 0 as they do in a three-field row.
    EXPECT_EQ(From_Text("{\"Kind\":\"Special-File\",\"size\":1,\"name\":\"x\"}"),
              (File_Info{"x", File_Kind::SPECIAL_FILE, 1, 0, 0}));
    EXPECT_EQ(Message_Of([] { From_Text("{\"name\":\"x\",\"kind\":\"directory\"}"); }),
              "field size is missing");
    EXPECT_EQ(Message_Of([] { From_Text("{\"name\":\"x\",\"kind\":\"file\",\"size\":1}"); }),
              "field kind has no literal file");
    // A name that isn't UTF-8 is shown with U+FFFD in place of each bad byte.
    EXPECT_EQ(To_Text(File_Info{"\xFF"}), "{\"name\":\"\xEF\xBF\xBD\",\"kind\":\"directory\","
                                          "\"size\":0,\"created\":0,\"modified\":0}");
}

} // namespace
} // namespace Vorn::Interfaces::Core::Files
