// The checkpoint log's pages: entries written and read back, the walk over them, the two header
// copies, and damage the reader refuses.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>

#include "platform/servers/disk_formats/checkpoint_log.hpp"

namespace {

using namespace Vorn::Platform::Checkpoint_Log;

class Memory_Pages final : public Page_Device {
  public:
    explicit Memory_Pages(std::uint64_t pages) : bytes(pages * Page_Size) {}
    std::uint64_t Page_Count() override { return bytes.size() / Page_Size; }
    bool Read_Page(std::uint64_t page, std::span<std::uint8_t, Page_Size> into) override {
        if (page >= Page_Count())
            return false;
        std::memcpy(into.data(), &bytes[page * Page_Size], Page_Size);
        ++reads;
        return true;
    }
    bool Write_Page(std::uint64_t page, std::span<const std::uint8_t, Page_Size> from) override {
        if (page >= Page_Count() || fail_writes)
            return false;
        std::memcpy(&bytes[page * Page_Size], from.data(), Page_Size);
        return true;
    }
    bool Flush() override { return true; }
    std::uint8_t* At(std::uint64_t page) { return &bytes[page * Page_Size]; }

    std::vector<std::uint8_t> bytes;
    int reads = 0;
    bool fail_writes = false;
};

Page Page_Of(std::uint32_t entry, std::uint32_t number) {
    Page page{};
    for (std::size_t i = 0; i < Page_Size; i += 4) {
        const std::uint32_t v =
            entry * 0x1000'0000u + number * 0x10000u + static_cast<std::uint32_t>(i);
        std::memcpy(&page[i], &v, 4);
    }
    return page;
}

std::uint64_t Write_Entry(Log& log, std::uint32_t entry, std::uint32_t pages) {
    EXPECT_TRUE(log.Begin_Entry());
    for (std::uint32_t p = 1; p <= pages; ++p)
        EXPECT_TRUE(log.Append_Page(Page_Of(entry, p)));
    return log.Commit_Entry();
}

// The page checks are zlib's CRC-32 however they are computed: pages that take every part of
// the folding (the first and last bytes, each lane, one bit alone) and pages of noise.
TEST(CheckpointLog, PageChecksAreZlibsCrc) {
    std::vector<std::pair<std::string, Page>> pages;
    pages.emplace_back("zeros", Page{});
    Page ones;
    ones.fill(0xFF);
    pages.emplace_back("ones", ones);
    for (const std::size_t at : {0u, 3u, 15u, 16u, 47u, 63u, 64u, 2048u, 4031u, 4095u})
        for (const int bit : {0, 7}) {
            Page page{};
            page[at] = static_cast<std::uint8_t>(1u << bit);
            pages.emplace_back("byte " + std::to_string(at) + " bit " + std::to_string(bit), page);
        }
    std::mt19937 noise(20261231);
    for (int i = 0; i < 64; ++i) {
        Page page;
        for (std::uint8_t& b : page)
            b = static_cast<std::uint8_t>(noise());
        pages.emplace_back("noise " + std::to_string(i), page);
    }
    for (const auto& [what, page] : pages)
        EXPECT_EQ(Page_Check(page),
                  static_cast<std::uint32_t>(crc32(crc32(0L, Z_NULL, 0), page.data(), Page_Size)))
            << what;
}

TEST(CheckpointLog, ABlankPartitionIsFormattedAndHasNoEntries) {
    Memory_Pages device(64);
    Log log(device);
    EXPECT_EQ(log.Open(), Log_State::BLANK);
    EXPECT_EQ(log.First_Entry(), 0u);
    EXPECT_EQ(log.Last_Entry(), 0u);
    ASSERT_TRUE(log.Format(77));
    Log again(device);
    EXPECT_EQ(again.Open(), Log_State::VALID);
    EXPECT_EQ(again.First_Entry(), 0u);
    EXPECT_EQ(again.Restorable_From(), First_Position);
    EXPECT_FALSE(again.Format(77)); // only a blank log is formatted
}

TEST(CheckpointLog, EntriesAreWalkedInOrderAndReadBackPageForPage) {
    Memory_Pages device(4096);
    Log log(device);
    log.Open();
    ASSERT_TRUE(log.Format(5));
    // The second entry needs two check pages (more than 1024 data pages).
    const std::vector<std::uint32_t> sizes{3, 1030, 1};
    std::vector<std::uint64_t> written;
    for (std::uint32_t i = 0; i < sizes.size(); ++i)
        written.push_back(Write_Entry(log, i + 1, sizes[i]));
    EXPECT_EQ(written[0], First_Position);
    EXPECT_EQ(written[1], First_Position + 1 + 3 + 1);
    EXPECT_EQ(written[2], written[1] + 1 + 1030 + 2);

    Log reader(device);
    ASSERT_EQ(reader.Open(), Log_State::VALID);
    std::vector<std::uint64_t> walked;
    for (std::uint64_t e = reader.First_Entry(); e != 0; e = reader.Next_Entry(e))
        walked.push_back(e);
    EXPECT_EQ(walked, written);
    EXPECT_EQ(reader.Last_Entry(), written[2]);
    for (std::uint32_t i = 0; i < sizes.size(); ++i) {
        EXPECT_EQ(reader.Entry_Pages(written[i]), sizes[i]);
        Page page{};
        for (std::uint32_t p : {1u, sizes[i]}) {
            ASSERT_TRUE(reader.Read_Page(written[i], p, page));
            EXPECT_EQ(page, Page_Of(i + 1, p));
        }
        EXPECT_FALSE(reader.Read_Page(written[i], 0, page));
        EXPECT_FALSE(reader.Read_Page(written[i], sizes[i] + 1, page));
    }
    // A position that is not an entry is refused.
    EXPECT_FALSE(reader.Entry_Pages(written[0] + 1).has_value());
    EXPECT_EQ(reader.Next_Entry(written[0] + 1), 0u);
}

TEST(CheckpointLog, ANewSystemMakesTheEarlierEntriesUnrestorable) {
    Memory_Pages device(256);
    Log log(device);
    log.Open();
    log.Format(1);
    const std::uint64_t old_entry = Write_Entry(log, 1, 2);
    ASSERT_TRUE(log.New_System());
    Log reader(device);
    reader.Open();
    EXPECT_GT(reader.Restorable_From(), old_entry);
    EXPECT_EQ(reader.First_Entry(), old_entry);
    const std::uint64_t new_entry = Write_Entry(log, 2, 2);
    EXPECT_EQ(new_entry, reader.Restorable_From());
    reader.Open();
    EXPECT_EQ(reader.Next_Entry(old_entry), new_entry);
}

TEST(CheckpointLog, DamageIsRefused) {
    Memory_Pages device(256);
    Log log(device);
    log.Open();
    log.Format(1);
    const std::uint64_t first = Write_Entry(log, 1, 4);
    const std::uint64_t second = Write_Entry(log, 2, 4);

    // A damaged data page fails its check; its neighbours still read.
    device.At(first + 2)[100] ^= 0x40;
    Log reader(device);
    reader.Open();
    Page page{};
    EXPECT_FALSE(reader.Read_Page(first, 2, page));
    EXPECT_TRUE(reader.Read_Page(first, 3, page));

    // A damaged entry header ends the walk before it.
    device.At(second)[30] ^= 1;
    EXPECT_EQ(reader.Next_Entry(first), 0u);
    EXPECT_FALSE(reader.Entry_Pages(second).has_value());
    EXPECT_EQ(reader.Last_Entry(), second); // what the header names, for restore to compare

    // One damaged header copy: the other one counts.
    const std::uint64_t generation = reader.Current().Generation;
    device.At(generation % 2)[40] ^= 1;
    Log older(device);
    EXPECT_EQ(older.Open(), Log_State::VALID);
    EXPECT_EQ(older.Current().Generation, generation - 1);
    // Both damaged: the log is damaged, not blank, and is not formatted over.
    device.At((generation - 1) % 2)[40] ^= 1;
    Log neither(device);
    EXPECT_EQ(neither.Open(), Log_State::DAMAGED);
    EXPECT_FALSE(neither.Format(2));
    EXPECT_EQ(neither.First_Entry(), 0u);
}

TEST(CheckpointLog, AnEntryThatDoesNotFitIsNotWritten) {
    Memory_Pages device(8);
    Log log(device);
    log.Open();
    log.Format(1);
    ASSERT_TRUE(log.Begin_Entry());
    int appended = 0;
    while (log.Append_Page(Page_Of(1, 1)))
        ++appended;
    EXPECT_EQ(appended, 5); // pages 3 to 7
    EXPECT_EQ(log.Commit_Entry(), 0u);
    Log reader(device);
    reader.Open();
    EXPECT_EQ(reader.Last_Entry(), 0u);
}

} // namespace
