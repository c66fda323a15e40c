// Typed lists of directory-listing records: writing and reading values, refusing a list of
// another record type and rows that do not decode; and the bounded texts.
#include <gtest/gtest.h>

#include "library/kernel/errors.hpp"
#include "library/lists/core_files.hpp"
#include "library/lists/lists_typed.hpp"
#include "library/lists/tests/list_fixtures.hpp"
#include "library/lists/texts.hpp"

namespace Vorn::Lists {
namespace {

namespace Files = Interfaces::Core::Files;
using Testing::Chunk_Source;
using Testing::Message_Of;
using Testing::Recording_Sink;

using Info_Lists = Typed<Files::File_Info, Files::Record_Type_Id, Files::Field_Table,
                         Files::Encoded_Size, Files::Encode, Files::From_Bytes>;
using Wrong_Lists = Typed<Files::File_Info, 0x5CC8A3B0'E92C239Bu, Files::Field_Table,
                          Files::Encoded_Size, Files::Encode, Files::From_Bytes>;

// Reads a whole stream through a cursor in the order Start_Cursor, then Has_Record, Element and
// Next per record. The chunk is the most bytes the source hands out in one read.
template <class Lists>
std::vector<Files::File_Info> Read_All(const Bytes& stream, std::size_t chunk = 4096) {
    Chunk_Source source(stream, chunk);
    typename Lists::Cursor cursor(source, 64);
    // Started twice on purpose: the second call must neither skip a record nor read the header
    // again, or the lists compared by the callers would differ.
    cursor.Start_Cursor();
    cursor.Start_Cursor();
    std::vector<Files::File_Info> values;
    while (cursor.Has_Record()) {
        values.push_back(cursor.Element());
        cursor.Next();
    }
    return values;
}

TEST(Typed_Lists, ValuesRoundTripAndTheHeaderIsWrittenOnce) {
    const std::vector<Files::File_Info> values = {
        {"", Files::File_Kind::DIRECTORY, 0, 0, 0},
        {std::string(100, 'n'), Files::File_Kind::ORDINARY_FILE, 1, 2, 3},
        {"z", Files::File_Kind::SPECIAL_FILE, UINT64_MAX, 5, 6},
    };
    Recording_Sink sink;
    Info_Lists::Writer writer(sink, 32);
    // Finishing an empty list still writes the header, and finishing again adds nothing: the sink
    // then holds exactly one header of 400 bytes.
    writer.Finish();
    writer.Finish();
    EXPECT_EQ(sink.All, Format::Header(Files::Record_Type_Id, Files::Field_Table()));
    EXPECT_EQ(sink.All.size(), 16u + 384u);
    // Appending goes on after Finish, and the records land behind the header already written.
    for (const Files::File_Info& value : values) {
        writer.Append(value);
    }
    writer.Finish();
    EXPECT_EQ(Read_All<Info_Lists>(sink.All), values);
    // With one byte per read, the header and every record arrive in pieces and must be put
    // together again.
    EXPECT_EQ(Read_All<Info_Lists>(sink.All, 1), values);
    // A stream without even a header reads as an empty list, not as an error.
    EXPECT_TRUE(Read_All<Info_Lists>({}).empty());
}

TEST(Typed_Lists, RefuseOtherRecordTypesAndRowsThatDoNotDecode) {
    // The two list types differ in the record type id alone, so the refusal rests on the id and
    // not on the field table.
    Recording_Sink wrong;
    Wrong_Lists::Writer wrong_writer(wrong, 4096);
    wrong_writer.Append(Files::File_Info{"x"});
    wrong_writer.Finish();
    EXPECT_EQ(Message_Of([&] { Read_All<Info_Lists>(wrong.All); }), "a list of another record");

    Recording_Sink right;
    Info_Lists::Writer right_writer(right, 4096);
    // No record is appended: the header by itself is enough for the refusal.
    right_writer.Finish();
    EXPECT_EQ(Message_Of([&] { Read_All<Wrong_Lists>(right.All); }), "a list of another record");

    // A row whose kind word is 3, and a row too short to be one.
    for (const Bytes& row : {Testing::Wire().Word(0x0300'0014).Word(0).Word(3).Double(1).Data,
                             Testing::Wire().Word(0x0100'0008).Word(0).Data}) {
        // Each row follows a valid header, so only the row can fail. The top byte of its first
        // word counts the fields and the low part the bytes, header included: 0x14 is 20 = 4 + 4 +
        // 4 + 8, and 8 covers the header and an empty name, with no kind after it.
        Bytes stream = right.All;
        stream.insert(stream.end(), row.begin(), row.end());
        EXPECT_EQ(Message_Of([&] { Read_All<Info_Lists>(stream); }), "record does not decode");
    }

    Chunk_Source nothing({}, 1);
    Info_Lists::Cursor empty(nothing, 16);
    empty.Start_Cursor();
    // With no current record, Element raises Program_Error, which is why Read_All asks Has_Record
    // first.
    EXPECT_THROW(empty.Element(), Program_Error);
}

TEST(Bounded_Texts, KeepAtMost1024BytesAndCopyWhatFits) {
    const Texts::Text empty;
    EXPECT_EQ(Texts::Length(empty), 0u);
    EXPECT_EQ(empty.Data[1023], ' ');
    const Texts::Text cut = Texts::To_Text(std::string(1500, 'q'));
    EXPECT_EQ(Texts::Length(cut), 1024u);
    EXPECT_EQ(Texts::To_String(cut), std::string(1024, 'q'));
    EXPECT_EQ(Texts::To_String(Texts::To_Text("abc")), "abc");

    char target[6] = {'-', '-', '-', '-', '-', '-'};
    // The span covers 4 of the 6 characters, so the last two dashes show that nothing is written
    // past it.
    EXPECT_EQ(Texts::Copy("123456", std::span<char>(target, 4)), 4u);
    EXPECT_EQ(std::string(target, 6), "1234--");
    EXPECT_EQ(Texts::Copy("", std::span<char>(target, 4)), 0u);
    EXPECT_EQ(std::string(target, 6), "1234--");
    EXPECT_EQ(Texts::Copy(Texts::To_Text("xy"), target), 2u);
    EXPECT_EQ(std::string(target, 6), "xy34--");
    // Overlapping source and target.
    EXPECT_EQ(Texts::Copy(std::string_view(target, 4), std::span<char>(target + 2, 4)), 4u);
    // The source was xy34, copied two places on. A plain forward copy would read back its own
    // output and give xyxyxy.
    EXPECT_EQ(std::string(target, 6), "xyxy34");
}

} // namespace
} // namespace Vorn::Lists
