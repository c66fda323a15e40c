// Direct record files: typed rows read in one or two reads, versions edited, committed and
// rolled back, and lists of another record type refused.
#include <string>

#include "library/interfaces/records/sequence_client.hpp"
#include "library/interfaces/records/writable_sequence_client.hpp"
#include "library/kernel/errors.hpp"
#include "library/lists/core_files.hpp"
#include "library/records/records.hpp"
#include "library/records/records_direct.hpp"
#include "testing/loopback/paths_fixture.hpp"

namespace Vorn::Records_Tests {

using namespace Testing;
namespace {

namespace Core = Interfaces::Core::Files;
using Interfaces::Records::Sequence::Client::Sequence_Client;
using Interfaces::Records::Writable_Sequence::Client::Writable_Sequence_Client;

// Both instantiations below share the row layout and the name "listing"; only Record_Type_Id
// differs. A refusal in the tests can therefore come from the id alone, not from rows that fail to
// decode.
template <std::uint64_t Id> struct Listing_Traits {
    using Record_Type = Core::File_Info;
    static constexpr std::uint64_t Record_Type_Id = Id;
    static constexpr std::string_view Name = "listing";
    static std::size_t Size(const Core::File_Info& info) { return Core::Encoded_Size(info); }
    static std::size_t Encode(const Core::File_Info& info, std::span<std::uint8_t> bytes,
                              std::size_t position) {
        return Core::Encode(info, bytes, position);
    }
    static void Decode(Lists::Byte_View bytes, std::size_t position, Core::File_Info& info) {
        Core::Decode(bytes, position, info);
    }
    static Lists::Bytes Field_Table() { return Core::Field_Table(); }
};

using Listings = Records::Direct<Listing_Traits<Core::Record_Type_Id>>;
using Others = Records::Direct<Listing_Traits<0x5CC8A3B0'E92C239Bu>>;

Core::File_Info Info(std::string name, std::uint64_t size) {
    return {std::move(name), Core::File_Kind::ORDINARY_FILE, size, 1, 2};
}

using Record_Files = Paths_Fixture;

TEST_F(Record_Files, AVersionGetsTheHeaderThenRows) {
    Files->Add_File("list", "");
    // Taken before any client is served, so the comparison at the end of the test covers every cap
    // the test opens.
    const std::size_t baseline = Loopback::Live_Caps();

    // A file with no bytes, not even a header, opens as a list of zero rows.
    Sequence_Client empty(Files->Serve_Record_File("list", false));
    Listings::File_Type file;
    file.Open(empty);
    EXPECT_TRUE(file.Is_Open());
    EXPECT_EQ(file.Row_Count(), 0);
    file.Close();
    EXPECT_FALSE(file.Is_Open());

    Writable_Sequence_Client writable(Files->Serve_Record_File("list", true));
    Listings::Version_Type version;
    version.Open_Version(writable);
    EXPECT_EQ(Files->Content("list"), ""); // the header is in the version only
    const Core::File_Info small = Info("small", 5);
    // The name takes 264 bytes and the other fields 36, which makes the row longer than the 256
    // bytes offered in a first read.
    const Core::File_Info big = Info(std::string(264, 'b'), 7); // a row of 300 bytes
    version.Append_Row(small);
    version.Append_Row(big);
    version.Commit();
    EXPECT_TRUE(version.Is_Open());
    EXPECT_EQ(version.Row_Count(), 2);

    // An edit shows in the version at once, but Rollback goes back to the last Commit, so row 1 is
    // small again.
    version.Set_Row(1, Info("changed", 1));
    EXPECT_EQ(version.Row(1).Name, "changed");
    version.Rollback();
    EXPECT_EQ(version.Row(1), small);
    // This deletion is never committed. The file opened below must still count 2 rows, which shows
    // that Close drops it.
    version.Delete_Row(1);
    EXPECT_EQ(version.Row_Count(), 1);
    version.Close(); // released uncommitted
    EXPECT_FALSE(version.Is_Open());

    Sequence_Client committed(Files->Serve_Record_File("list", false));
    // The same File_Type object is opened a second time after its Close.
    file.Open(committed);
    ASSERT_EQ(file.Row_Count(), 2);
    // Cleared before each Row call so that the list holds only the reads that one call makes.
    Files->Row_Read_Rooms.clear();
    EXPECT_EQ(file.Row(1), small);
    EXPECT_EQ(Files->Row_Read_Rooms, (std::vector<std::size_t>{256}));
    Files->Row_Read_Rooms.clear();
    EXPECT_EQ(file.Row(2), big);
    // The first read offers 256 bytes, too few for this row, so a second read follows with exactly
    // the 300 it needs. The small row above was done after one.
    EXPECT_EQ(Files->Row_Read_Rooms, (std::vector<std::size_t>{256, 300}));

    Files->Row_Read_Rooms.clear();
    // Rows count from 1, so 0 is out of range even though the list has rows.
    EXPECT_THROW(file.Row(0), Range_Error);
    EXPECT_TRUE(Files->Row_Read_Rooms.empty()); // nothing was sent
    file.Close(); // deletes the cap it shared with the sequence client
    writable.Close();
    EXPECT_EQ(Loopback::Live_Caps(), baseline);
}

TEST_F(Record_Files, AListOfAnotherRecordIsRefused) {
    Files->Add_File("list", "");
    {
        // The block commits a row through Listings, so the file carries a real header with that
        // record id. An empty file would have nothing to refuse.
        Writable_Sequence_Client writable(Files->Serve_Record_File("list", true));
        Listings::Version_Type version;
        version.Open_Version(writable);
        version.Append_Row(Info("one", 1));
        version.Commit();
        version.Close();
        writable.Close();
    }
    // Counted after the block has closed its clients, so only the refused opens below can change
    // it.
    const std::size_t baseline = Loopback::Live_Caps();
    Sequence_Client sequence(Files->Serve_Record_File("list", false));
    Others::File_Type file;
    EXPECT_EQ(Message_Of<Records::Type_Error>([&] { file.Open(sequence); }),
              "a list of another record");
    // The refused file is not open and left the cap to the object, which still reads it.
    EXPECT_FALSE(file.Is_Open());
    EXPECT_EQ(sequence.Row_Count(), 1);
    sequence.Close();
    EXPECT_EQ(Loopback::Live_Caps(), baseline);

    Writable_Sequence_Client writable(Files->Serve_Record_File("list", true));
    Others::Version_Type version;
    // The test compares the increase and not the total, because the version in the block above has
    // already been closed.
    const std::size_t released = Files->Versions_Released;
    EXPECT_EQ(Message_Of<Records::Type_Error>([&] { version.Open_Version(writable); }),
              "a list of another record");
    // The refused version was released, so the file can have another.
    EXPECT_FALSE(version.Is_Open());
    EXPECT_EQ(Files->Versions_Released, released + 1);
    writable.Close();
    EXPECT_EQ(Loopback::Live_Caps(), baseline);
}

TEST_F(Record_Files, NothingWorksOnWhatIsNotOpen) {
    Listings::File_Type file;
    Listings::Version_Type version;
    // Close on something never opened must return quietly, unlike the calls below.
    file.Close();
    version.Close();
    EXPECT_THROW(file.Row_Count(), Program_Error);
    // Row 1 does not exist here either, yet the error is Program_Error: being open is checked
    // before the range.
    EXPECT_THROW(file.Row(1), Program_Error);
    EXPECT_THROW(version.Row_Count(), Program_Error);
    EXPECT_THROW(version.Append_Row(Info("x", 1)), Program_Error);
    EXPECT_THROW(version.Set_Row(1, Info("x", 1)), Program_Error);
    EXPECT_THROW(version.Delete_Row(0), Program_Error); // the precondition comes first
    EXPECT_THROW(version.Commit(), Program_Error);
    EXPECT_THROW(version.Rollback(), Program_Error);
    EXPECT_EQ(Loopback::Live_Caps(), 2u); // only the kernel's own caps
}

} // namespace
} // namespace Vorn::Records_Tests
