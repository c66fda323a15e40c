// The process table's decoding: only whole records that came, at most the reply's count and what
// the caller's records hold, each field from its place.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "programs/init/init_readings.hpp"

namespace {

using namespace Vorn::Init::Readings;

// Lays out one table record by hand, so that the test fixes each field's place itself: the id at
// byte 0, the name at 8, the faults at 28, the ticks at 32 and the caps invoked at 40. What is not
// written stays zero, and that ends a short name.
std::vector<std::uint8_t> Record(std::uint64_t id, const char* name, std::uint32_t faults,
                                 std::uint64_t ticks, std::uint64_t invoked) {
    std::vector<std::uint8_t> bytes(Record_Size, 0);
    std::memcpy(bytes.data(), &id, 8);
    // The name is copied without its zero. It must be shorter than 20 bytes, or no zero is left
    // before the fault count at 28.
    std::memcpy(bytes.data() + 8, name, std::strlen(name));
    std::memcpy(bytes.data() + 28, &faults, 4);
    std::memcpy(bytes.data() + 32, &ticks, 8);
    std::memcpy(bytes.data() + 40, &invoked, 8);
    return bytes;
}

TEST(Init_Readings, OnlyWholeRecordsWithinTheCountAreDecodedFieldByField) {
    std::vector<std::uint8_t> bytes = Record(1, "idle", 0, 400, 0);
    const auto second = Record(2, "init", 12, 50, 300);
    bytes.insert(bytes.end(), second.begin(), second.end());
    bytes.resize(bytes.size() + 63, 0xEE); // a third record cut short
    std::vector<Process_Record> records(4);
    struct Case {
        std::uint32_t Count;
        std::size_t Room;
        std::size_t Taken;
    };
    // What is taken is the smallest of the count, the room and the two whole records: a count of 9
    // with room for 4 still gives 2, and a count of 2 with room for 1 gives 1.
    for (const Case c : {Case{2, 4, 2}, Case{9, 4, 2}, Case{1, 4, 1}, Case{2, 1, 1}, Case{0, 4, 0}})
        EXPECT_EQ(Decode_Table(bytes, c.Count, std::span(records.data(), c.Room)), c.Taken)
            << c.Count << " in " << c.Room;
    // The cases above wrote into the same records, so the table is decoded in full again before
    // single fields are looked at.
    ASSERT_EQ(Decode_Table(bytes, 2, records), 2U);
    EXPECT_EQ(records[1].Object_Id, 2U);
    EXPECT_EQ(std::string(records[1].Name.data()), "init");
    EXPECT_EQ(records[1].Page_Faults, 12U);
    EXPECT_EQ(records[1].Ticks, 50U);
    EXPECT_EQ(records[1].Caps_Invoked, 300U);
    EXPECT_TRUE(Is_Idle(records[0]));
    EXPECT_FALSE(Is_Idle(records[1]));
    // Idle's name under another id is not idle.
    ASSERT_EQ(Decode_Table(Record(5, "idle", 0, 1, 1), 1, records), 1U);
    EXPECT_FALSE(Is_Idle(records[0]));
}

TEST(Init_Readings, NoMoreThanSixtyFourRecordsAreLookedAt) {
    std::vector<std::uint8_t> bytes;
    // Bytes, count and room all allow 70 records, so nothing but the decoder's own limit can stop
    // it earlier.
    for (std::uint64_t id = 1; id <= 70; ++id) {
        const auto record = Record(id, "p", 0, 1, 1);
        bytes.insert(bytes.end(), record.begin(), record.end());
    }
    std::vector<Process_Record> records(80);
    EXPECT_EQ(Decode_Table(bytes, 70, records), Max_Records);
}

} // namespace
