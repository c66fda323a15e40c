// The records family's clients against the record files of records_server.cpp.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "library/interfaces/files/transactional_writable_file_client.hpp"
#include "library/interfaces/records/sequence_client.hpp"
#include "library/interfaces/records/sequence_version_client.hpp"
#include "library/interfaces/records/tests/record_fixtures.hpp"
#include "library/interfaces/records/writable_sequence_client.hpp"
#include "library/interfaces/streams/releasable_writer_client.hpp"
#include "library/lists/lists.hpp"
#include "testing/harness/test_client.hpp"

namespace {

namespace Records = Vorn::Interfaces::Records;
namespace Core_Files = Vorn::Interfaces::Core::Files;
using Records::Sequence::Value_Kind;
using Records::Sequence::Client::Sequence_Client;
using Records::Sequence_Version::Client::Sequence_Version_Client;
using Records::Writable_Sequence::Client::Writable_Sequence_Client;
using Vorn::Interfaces::Files::Transactional_Writable_File::Client::
    Transactional_Writable_File_Client;
using Vorn::Invocation::Word;
using namespace Vorn::Testing::Harness;
using namespace Vorn::Interfaces::Test_Records;

// These numbers pick the server's objects through Object_Cap, so they must agree with those of
// records_server.cpp.
constexpr int Listing_Object = 1;
constexpr int Writable_Listing_Object = 2;
constexpr int Typed_Object = 3;
constexpr int Blank_Object = 4;
constexpr int Raw_Sequence_Object = 5;

// Reads field 1 of each row, counting rows from 1, so a comparison checks the number of rows and
// their order together. It is a template because the sequence, its version and the writable file
// have separate client types. A sequence with no rows gives an empty vector.
template <typename Client> std::vector<std::string> Names(Client& sequence) {
    std::vector<std::string> names;
    const std::int32_t rows = sequence.Row_Count();
    for (std::int32_t row = 1; row <= rows; ++row)
        names.push_back(sequence.Get_String(row, 1));
    return names;
}

} // namespace

VORN_CLIENT_CASE(rows_are_read_row_by_row_and_field_by_field) {
    Sequence_Client listing(Object_Cap(Listing_Object));
    VORN_CHECK_EQ(listing.Type_Id(), Core_Files::Record_Type_Id);
    // Taking the log also empties it, so the log taken further down starts after these opening
    // calls.
    const auto opening = Calls_On(Take_Log(), Records::Sequence::Sequence_Interface);
    VORN_CHECK_EQ(opening.size(), 4u);
    // The size is tested again so that a log of another length is not indexed past its end.
    if (opening.size() == 4)
        VORN_CHECK_EQ(opening[3].Sent_Words(), (std::vector<Word>{0, 12, 4}));

    VORN_CHECK_EQ(listing.Row_Count(), 3);
    VORN_CHECK_EQ(listing.Field_Count(), 5);
    const std::vector<std::string> fields = {"name", "kind", "size", "created", "modified"};
    // Fields count from 1 in the client and from 0 in the vector, hence the field - 1.
    for (std::int32_t field = 1; field <= 5; ++field)
        VORN_CHECK_EQ(listing.Field_Name(field), fields[static_cast<std::size_t>(field - 1)]);
    VORN_CHECK_EQ(listing.Field_Kind(1), Value_Kind::String_Value);
    VORN_CHECK_EQ(listing.Field_Kind(2), Value_Kind::Enumeration_Value);
    VORN_CHECK_EQ(listing.Field_Kind(3), Value_Kind::Unsigned_Value);

    const auto rows = Listing_Rows();
    VORN_CHECK_EQ(Names(listing), (std::vector<std::string>{"alpha", "beta", "gamma"}));
    VORN_CHECK_EQ(listing.Get_Enumeration(2, 2), std::string("directory"));
    VORN_CHECK_EQ(listing.Get_Enumeration(3, 2), std::string("special_file"));
    // This size is 2^32 + 7, so it comes back right only if both halves of the value are read.
    VORN_CHECK_EQ(listing.Get_Unsigned(3, 3), rows[2].Size);
    VORN_CHECK_EQ(listing.Get_Unsigned(2, 5), rows[1].Modified);
    const auto gets = Calls_On(Take_Log(), Records::Sequence::Get_Unsigned_Endpoint);
    VORN_CHECK_EQ(gets.size(), 2u);
    // The words are the row and then the field. Both are 3 in this call, so this check would not
    // notice the two being swapped.
    if (gets.size() == 2)
        VORN_CHECK_EQ(gets[0].Sent_Words(), (std::vector<Word>{3, 3}));

    // A row comes whole into an array that holds it, and cut to an array that does not.
    const auto first = Core_Files::To_Bytes(rows[0]);
    // The array is longer than the row and filled with 0xEE, so the bytes compared below must have
    // been written by Read_Row.
    std::vector<std::uint8_t> row(200, 0xEE);
    VORN_CHECK_EQ(listing.Read_Row(1, row), first.size());
    VORN_CHECK(std::equal(first.begin(), first.end(), row.begin()));
    VORN_CHECK(Core_Files::From_Bytes(std::span<const std::uint8_t>(row).first(first.size())) ==
               rows[0]);
    std::array<std::uint8_t, 8> head{};
    // For an array that is too short the result is the 8 bytes that fit, not the length of the
    // row.
    VORN_CHECK_EQ(listing.Read_Row(1, head), 8u);
    VORN_CHECK(std::equal(head.begin(), head.end(), first.begin()));

    // Refusals name the sequence and the method.
    VORN_CHECK_INVOCATION_ERROR(listing.Get_Unsigned(1, 1), "Records.Sequence.Get_Unsigned");
    VORN_CHECK_INVOCATION_ERROR(listing.Field_Name(6), "Records.Sequence.Field_Name");
    VORN_CHECK_INVOCATION_ERROR(listing.Read_Row(4, row), "Records.Sequence.Read_Row");
    listing.Close();
}

VORN_CLIENT_CASE(signed_and_boolean_fields_take_their_own_shapes) {
    Sequence_Client typed(Object_Cap(Typed_Object));
    VORN_CHECK_EQ(typed.Type_Id(), Typed_Type_Id);
    VORN_CHECK_EQ(typed.Field_Kind(1), Value_Kind::Signed_Value);
    VORN_CHECK_EQ(typed.Field_Kind(2), Value_Kind::Signed_Value);
    VORN_CHECK_EQ(typed.Field_Kind(3), Value_Kind::Boolean_Value);
    VORN_CHECK_EQ(typed.Field_Kind(4), Value_Kind::String_Value);
    const auto rows = Typed_Rows();
    for (std::int32_t row = 1; row <= 2; ++row) {
        const Typed_Row& expected = rows[static_cast<std::size_t>(row - 1)];
        // Delta is held in 32 bits but read as 64, so the -5 of row 1 checks that the sign is
        // carried up.
        VORN_CHECK_EQ(typed.Get_Signed(row, 1), std::int64_t{expected.Delta});
        VORN_CHECK_EQ(typed.Get_Signed(row, 2), expected.Offset);
        VORN_CHECK_EQ(typed.Get_Boolean(row, 3), expected.Flag);
        VORN_CHECK_EQ(typed.Get_String(row, 4), std::string(expected.Label));
    }
    // Field 1 holds a signed number, and the server refuses to give it as a boolean.
    VORN_CHECK_INVOCATION_ERROR(typed.Get_Boolean(1, 1), "Records.Sequence.Get_Boolean");
    typed.Close();
}

VORN_CLIENT_CASE(version_edits_rows_until_committed) {
    Writable_Sequence_Client file(Object_Cap(Writable_Listing_Object));
    Transactional_Writable_File_Client version = file.New_Version();
    // The version's cap serves the sequence version too; the version client keeps it.
    Sequence_Version_Client rows;
    rows.Initialize(version.Transactional_Writable_File_Cap());
    const Core_Files::File_Info delta{"delta", Core_Files::File_Kind::ORDINARY_FILE, 9, 7, 8};
    const Core_Files::File_Info renamed{"ALPHA", Core_Files::File_Kind::ORDINARY_FILE, 1, 1, 1};
    // The edits act on the version as it stands after the one before: alpha, beta, gamma, delta,
    // then ALPHA in row 1, then beta gone from row 2, which leaves ALPHA, gamma, delta.
    rows.Append_Row(Core_Files::To_Bytes(delta));
    rows.Set_Row(1, Core_Files::To_Bytes(renamed));
    rows.Delete_Row(2);
    // The log is taken once and filtered twice, since a second Take_Log would not return these
    // calls again.
    const auto log = Take_Log();
    const auto opening = Calls_On(log, Records::Sequence_Version::Sequence_Version_Interface);
    VORN_CHECK_EQ(opening.size(), 7u);
    if (opening.size() == 7)
        VORN_CHECK_EQ(opening[6].Sent_Words(), (std::vector<Word>{0, 24, 1}));
    const auto sets = Calls_On(log, Records::Sequence_Version::Set_Row_Endpoint);
    VORN_CHECK_EQ(sets.size(), 1u);
    if (sets.size() == 1) {
        // The row number travels as a word and the row itself as the buffer, which is not writable
        // because the call just sends it.
        VORN_CHECK_EQ(sets[0].Sent_Words(), std::vector<Word>{1});
        VORN_CHECK_EQ(sets[0].Buffer_Length, Core_Files::Encoded_Size(renamed));
        VORN_CHECK(!sets[0].Writable);
    }

    VORN_CHECK_EQ(Names(rows), (std::vector<std::string>{"ALPHA", "gamma", "delta"}));
    // The file still gives its old rows, so the edits stay in the version until Commit.
    VORN_CHECK_EQ(Names(file), (std::vector<std::string>{"alpha", "beta", "gamma"}));
    // Row 9 lies past the three rows left. The names read from the file after Commit show that
    // neither this refusal nor the next one changed a row.
    VORN_CHECK_INVOCATION_ERROR(rows.Set_Row(9, Core_Files::To_Bytes(delta)),
                                "Records.Sequence_Version.Set_Row");
    // A row whose header does not match its bytes is refused.
    std::vector<std::uint8_t> broken = Core_Files::To_Bytes(delta);
    broken.pop_back();
    VORN_CHECK_INVOCATION_ERROR(rows.Append_Row(broken), "Records.Sequence_Version.Append_Row");
    rows.Commit();
    rows.Release_And_Close();
    VORN_CHECK_EQ(Names(file), (std::vector<std::string>{"ALPHA", "gamma", "delta"}));
    // Row 3 is now delta, whose size is 9; before the commit it was gamma.
    VORN_CHECK_EQ(file.Get_Unsigned(3, 3), 9u);
    file.Close();
}

VORN_CLIENT_CASE(a_file_without_a_list_gets_one_through_its_version) {
    Writable_Sequence_Client blank(Object_Cap(Blank_Object));
    // A file without a list answers 0 for its type and has no rows, rather than refusing the
    // calls.
    VORN_CHECK_EQ(blank.Type_Id(), 0u);
    VORN_CHECK_EQ(blank.Row_Count(), 0);
    Transactional_Writable_File_Client version = blank.New_Version();
    Sequence_Version_Client rows;
    rows.Initialize(version.Transactional_Writable_File_Cap());
    // A version without a list refuses rows until its header is written through Rewrite.
    const auto row = Core_Files::To_Bytes(Listing_Rows()[0]);
    VORN_CHECK_INVOCATION_ERROR(rows.Append_Row(row), "Records.Sequence_Version.Append_Row");
    // The header alone makes a list with no rows. The writer is released and closed before the
    // same row is appended again, and this time the row is taken.
    auto writer = rows.Rewrite();
    writer.Write(
        Vorn::Lists::Format::Header(Core_Files::Record_Type_Id, Core_Files::Field_Table()));
    writer.Release_And_Close();
    rows.Append_Row(row);
    VORN_CHECK_EQ(rows.Type_Id(), Core_Files::Record_Type_Id);
    // The version has its type by now while the file still answers 0, as nothing is committed yet.
    VORN_CHECK_EQ(blank.Type_Id(), 0u);
    rows.Commit();
    rows.Release_And_Close();
    VORN_CHECK_EQ(blank.Type_Id(), Core_Files::Record_Type_Id);
    VORN_CHECK_EQ(Names(blank), std::vector<std::string>{"alpha"});
    blank.Close();
}

VORN_CLIENT_CASE(indexes_below_one_are_refused_before_sending) {
    Writable_Sequence_Client file(Object_Cap(Writable_Listing_Object));
    Transactional_Writable_File_Client version = file.New_Version();
    Sequence_Version_Client rows;
    rows.Initialize(version.Transactional_Writable_File_Cap());
    // This call goes to the server, so calls made to open the client are behind it and are dropped
    // with the log on the next line.
    VORN_CHECK_EQ(rows.Row_Count(), 3);
    Take_Log();
    std::array<std::uint8_t, 16> buffer{};
    VORN_CHECK_RAISES(rows.Get_Unsigned(0, 1), Vorn::Range_Error);
    VORN_CHECK_RAISES(rows.Get_Unsigned(1, 0), Vorn::Range_Error);
    VORN_CHECK_RAISES(rows.Delete_Row(0), Vorn::Range_Error);
    VORN_CHECK_RAISES(rows.Field_Name(0), Vorn::Range_Error);
    VORN_CHECK_RAISES(rows.Read_Row(-1, buffer), Vorn::Range_Error);
    // An empty log shows that the client raised the five errors itself, without a call to the
    // server.
    VORN_CHECK(Take_Log().empty());
    rows.Release_And_Close();
    file.Close();
}

VORN_CLIENT_CASE(replies_with_shapes_of_their_own) {
    Sequence_Client raw(Object_Cap(Raw_Sequence_Object));
    VORN_CHECK_EQ(raw.Type_Id(), 0x714E'68F0'35E0'EF9Du);
    VORN_CHECK_EQ(raw.Field_Kind(1), Value_Kind::Unsigned_Value);
    VORN_CHECK_EQ(raw.Field_Kind(5), Value_Kind::String_Value);
    VORN_CHECK_RAISES(raw.Field_Kind(6), Vorn::Range_Error);
    // Any word but 0 is true; a missing high word is 0.
    VORN_CHECK(raw.Get_Boolean(1, 1));
    // One low word is all that comes, and the client fills in the high half with 0.
    VORN_CHECK_EQ(raw.Get_Unsigned(1, 1), 0x1234u);
    // A count past the bytes that came is the server's, unchanged; only the bytes that came
    // are in the array.
    std::vector<std::uint8_t> row(64, 0xEE);
    // The reply claims 12 bytes but brings the 4 of "rows". A caller therefore cannot take the
    // result as the number of bytes that arrived.
    VORN_CHECK_EQ(raw.Read_Row(1, row), 12u);
    VORN_CHECK_EQ(std::string(row.begin(), row.begin() + 4), std::string("rows"));
    // The filler was 0xEE, so a 0 here shows that the client cleared this byte and did not leave
    // the old content behind the data.
    VORN_CHECK_EQ(row[4], 0);
    raw.Close();

    // The image is lower case and includes the quotes, and Value reads the same form back.
    VORN_CHECK_EQ(Records::Sequence::Image(Value_Kind::Enumeration_Value),
                  std::string("\"enumeration_value\""));
    VORN_CHECK_EQ(Records::Sequence::Value("\"string_value\""), Value_Kind::String_Value);
    VORN_CHECK_RAISES(Records::Sequence::Value("\"text\""), Vorn::Lists::Format_Error);
    // 5 stands for no kind, so Image raises an error instead of giving a text for it.
    VORN_CHECK_RAISES(Records::Sequence::Image(static_cast<Value_Kind>(5)), Vorn::Range_Error);
}
