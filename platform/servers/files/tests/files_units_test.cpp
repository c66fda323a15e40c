// The files server's pure units: text lines with their line ends, and record files read and
// edited row by row, including bytes that are not what they claim.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/lists/core_files.hpp"
#include "library/lists/lists.hpp"
#include "library/lists/lists_format.hpp"
#include "platform/servers/files/files_server_lines.hpp"
#include "platform/servers/files/files_server_names.hpp"
#include "platform/servers/files/files_server_records.hpp"

namespace {

namespace L = Vorn::Files_Server::Lines;
namespace R = Vorn::Files_Server::Records;
namespace Core = Vorn::Interfaces::Core::Files;
using Vorn::Files_Server::Refused;

L::Bytes Bytes_Of(std::string_view text) {
    return {text.begin(), text.end()};
}

std::string Text_Of(const L::Bytes& bytes) {
    return {bytes.begin(), bytes.end()};
}

// Line numbers start at 1 and include the last, so the loop runs to lines.size() itself; a text
// with no lines gives an empty vector.
std::vector<std::string> Lines_Of(std::string_view text) {
    const L::Bytes bytes = Bytes_Of(text);
    const auto lines = L::Split(bytes);
    std::vector<std::string> out;
    for (std::size_t i = 1; i <= lines.size(); ++i)
        out.emplace_back(L::Text_Of(bytes, lines, i));
    return out;
}

// Only "\n" and "\r\n" end a line. A final end opens no further empty line, so both four-line
// cases give the same result, and a lone "\r" stays part of the text, as in "a\rb".
TEST(Files_Lines, LineEndsSplitTheText) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"", {}},
        {"\n", {""}},
        {"one", {"one"}},
        {"one\ntwo\r\n\nfour", {"one", "two", "", "four"}},
        {"one\ntwo\r\n\nfour\n", {"one", "two", "", "four"}},
        {"a\rb\r\n\r", {"a\rb", "\r"}},
    };
    for (const auto& [text, lines] : cases)
        EXPECT_EQ(Lines_Of(text), lines) << text;
}

TEST(Files_Lines, EditsKeepEachLinesOwnEnd) {
    L::Bytes bytes = Bytes_Of("one\ntwo\r\nthree");
    bytes = L::Replace_Line(bytes, 2, "TWO");
    bytes = L::Insert_Line(bytes, 1, "zero");
    bytes = L::Insert_Line(bytes, 5, "four");
    bytes = L::Delete_Line(bytes, 4);
    EXPECT_EQ(Text_Of(bytes), "zero\none\nTWO\r\nfour\n");
    // 5 bytes for zero, 4 for one, 5 for TWO with its "\r\n" and 5 for four.
    EXPECT_EQ(bytes.size(), 19u);
    EXPECT_EQ(Text_Of(L::Insert_Line({}, 1, "only")), "only\n");
    EXPECT_EQ(Text_Of(L::Replace_Line(Bytes_Of("a\nb"), 2, "B")), "a\nB");
}

// With two lines, 3 is the last place an insert may name, while deleting or reading stops at 2.
// New text may not hold a line end, nor finish with "\r", which would merge with the "\n" after it
// into a different end.
TEST(Files_Lines, BadEditsAreRefused) {
    const L::Bytes bytes = Bytes_Of("one\ntwo\n");
    EXPECT_THROW(L::Insert_Line(bytes, 4, "x"), Refused);
    EXPECT_THROW(L::Insert_Line(bytes, 0, "x"), Refused);
    EXPECT_THROW(L::Delete_Line(bytes, 3), Refused);
    EXPECT_THROW(L::Replace_Line(bytes, 1, "a\nb"), Refused);
    EXPECT_THROW(L::Replace_Line(bytes, 1, "ends\r"), Refused);
    EXPECT_THROW(L::Text_Of(bytes, L::Split(bytes), 3), Refused);
}

TEST(Files_Names, OnlyPlainNamesAreEntryNames) {
    // A user's file may have any name the host takes, also one like the server's temporaries.
    for (const std::string& good :
         {std::string("a"), std::string("memo.txt"), std::string(".hidden"), std::string("..."),
          std::string(".vorn-files-1-2"), std::string(255, 'x')})
        EXPECT_TRUE(Vorn::Files_Server::Is_Entry_Name(good)) << good;
    // The explicit length 3 keeps the zero byte inside the string; without it the name would be
    // just "a" and pass. The 255 and 256 byte names mark both sides of the length limit.
    for (const std::string& bad :
         {std::string(""), std::string("."), std::string(".."), std::string("a/b"),
          std::string("/"), std::string("a\0b", 3), std::string(256, 'x')})
        EXPECT_FALSE(Vorn::Files_Server::Is_Entry_Name(bad)) << bad;
}

// Builds a record file as the reader expects it: the header with the field table, then each row's
// bytes directly after one another.
R::Bytes Listing(const std::vector<Core::File_Info>& rows) {
    R::Bytes list = Vorn::Lists::Format::Header(Core::Record_Type_Id, Core::Field_Table());
    for (const Core::File_Info& row : rows) {
        const auto bytes = Core::To_Bytes(row);
        list.insert(list.end(), bytes.begin(), bytes.end());
    }
    return list;
}

const std::vector<Core::File_Info> Rows = {
    {"alpha", Core::File_Kind::ORDINARY_FILE, 10, 1, 2},
    {"beta", Core::File_Kind::DIRECTORY, 0, 3, 4},
};

// Rows and fields count from 1, so row 1 is Rows[0]. A getter of the wrong kind, or a number past
// the end, is Refused.
TEST(Files_Records, RowsAndFieldsAreReadByNumber) {
    const R::Bytes list = Listing(Rows);
    const R::Record_File file(list);
    EXPECT_TRUE(file.Has_List());
    EXPECT_EQ(file.Type_Id(), Core::Record_Type_Id);
    ASSERT_EQ(file.Row_Count(), 2u);
    ASSERT_EQ(file.Field_Count(), 5u);
    EXPECT_EQ(file.Field_Name(1), "name");
    EXPECT_EQ(file.Field_Kind(2), R::Value_Kind::ENUMERATION_VALUE);
    EXPECT_EQ(file.Get_String(2, 1), "beta");
    EXPECT_EQ(file.Get_Enumeration(2, 2), "directory");
    EXPECT_EQ(file.Get_Unsigned(1, 3), 10u);
    EXPECT_EQ(Core::From_Bytes(file.Row(1)), Rows[0]);
    EXPECT_THROW(file.Get_Unsigned(1, 1), Refused);
    EXPECT_THROW(file.Row(3), Refused);
    EXPECT_THROW(file.Field_Name(6), Refused);
    // Zero bytes are a valid input that holds no list, unlike a damaged header, which throws.
    const R::Record_File empty({});
    EXPECT_FALSE(empty.Has_List());
    EXPECT_EQ(empty.Type_Id(), 0u);
    EXPECT_EQ(empty.Row_Count(), 0u);
}

// The rows go from alpha, beta to alpha, beta, gamma, then beta, beta, gamma, and end as beta,
// gamma. The result is compared byte for byte with a list built afresh.
TEST(Files_Records, EditsCheckTheRowTheyAreGiven) {
    R::Bytes list = Listing(Rows);
    const auto gamma = Core::To_Bytes({"gamma", Core::File_Kind::SPECIAL_FILE, 7, 0, 0});
    list = R::Append_Row(list, gamma);
    list = R::Set_Row(list, 1, Core::To_Bytes(Rows[1]));
    list = R::Delete_Row(list, 2);
    EXPECT_EQ(list, Listing({Rows[1], {"gamma", Core::File_Kind::SPECIAL_FILE, 7, 0, 0}}));

    R::Bytes short_length = gamma;
    // Lowers the length at the row's start, so it no longer agrees with the bytes handed over.
    short_length[0] = static_cast<std::uint8_t>(short_length[0] - 4);
    R::Bytes string_too_long = gamma;
    string_too_long[4] = 200; // the name's length word
    const std::vector<R::Bytes> bad = {
        {}, {1, 2, 3}, short_length, string_too_long, {8, 0, 0, 9, 0, 0, 0, 0}};
    for (const R::Bytes& row : bad)
        EXPECT_THROW(R::Append_Row(list, row), Refused);
    // Without a header there is no field table to check a row against, so even a good row is
    // refused.
    EXPECT_THROW(R::Append_Row({}, gamma), Refused);
    EXPECT_THROW(R::Delete_Row(list, 3), Refused);
}

TEST(Files_Records, MalformedFilesAreFormatErrors) {
    const R::Bytes list = Listing(Rows);
    // Drops the last four bytes, so the final row ends too early.
    R::Bytes cut(list.begin(), list.end() - 4);
    R::Bytes wrong_magic = list;
    wrong_magic[0] = 'X';
    R::Bytes table_too_long = list;
    table_too_long[13] = 0x7F;
    // 16 bytes come before the field table and the first row follows it; 4 more skip that row's
    // own length word.
    R::Bytes field_past_row = list;
    // The first row's name length, past the row's end.
    field_past_row[16 + Core::Field_Table().size() + 4] = 0xF0;
    // Each damaged file must fail in the constructor, before any row is asked for; the test leaves
    // the exception's type open.
    for (const R::Bytes& bytes : {cut, wrong_magic, table_too_long, field_past_row})
        EXPECT_ANY_THROW(R::Record_File{bytes});
}

} // namespace
