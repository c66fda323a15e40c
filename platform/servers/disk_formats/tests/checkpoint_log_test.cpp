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
        if (page >= Page_Count() || page == unreadable)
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
    std::uint64_t unreadable = UINT64_MAX; // a page whose read fails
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

// A disk that crashes during its flush number Crash_At: the writes since the flush before are
// on it or not, in any combination (Image_After_Crash builds one); it takes nothing after.
class Crashing_Pages final : public Page_Device {
  public:
    Crashing_Pages(std::uint64_t pages, int crash_at)
        : durable(pages * Page_Size), current(durable), flushes_left(crash_at) {}
    std::uint64_t Page_Count() override { return current.size() / Page_Size; }
    bool Read_Page(std::uint64_t page, std::span<std::uint8_t, Page_Size> into) override {
        if (crashed || page >= Page_Count())
            return false;
        std::memcpy(into.data(), &current[page * Page_Size], Page_Size);
        return true;
    }
    bool Write_Page(std::uint64_t page, std::span<const std::uint8_t, Page_Size> from) override {
        if (crashed || page >= Page_Count())
            return false;
        std::memcpy(&current[page * Page_Size], from.data(), Page_Size);
        pending.emplace_back(page, Page{});
        std::memcpy(pending.back().second.data(), from.data(), Page_Size);
        return true;
    }
    bool Flush() override {
        if (crashed || flushes_left-- == 0) {
            crashed = true;
            return false;
        }
        durable = current;
        pending.clear();
        return true;
    }
    // The disk after the crash, with the pending writes whose bit is set in kept.
    std::vector<std::uint8_t> Image_After_Crash(std::uint32_t kept) const {
        std::vector<std::uint8_t> image = durable;
        for (std::size_t i = 0; i < pending.size(); ++i)
            if ((kept >> i & 1) != 0)
                std::memcpy(&image[pending[i].first * Page_Size], pending[i].second.data(),
                            Page_Size);
        return image;
    }

    std::vector<std::uint8_t> durable, current;
    std::vector<std::pair<std::uint64_t, Page>> pending;
    int flushes_left;
    bool crashed = false;
};

// The entries a log walks, each read back whole (every page is its own); empty when one is not.
std::vector<std::uint32_t> Whole_Entries(Log& log) {
    std::vector<std::uint32_t> marks;
    for (std::uint64_t e = log.First_Entry(); e != 0; e = log.Next_Entry(e)) {
        const auto pages = log.Entry_Pages(e);
        Page page{};
        if (!pages || *pages == 0 || !log.Read_Page(e, 1, page))
            return {};
        const std::uint32_t mark = (page[3] >> 4) & 0xF;
        for (std::uint32_t p = 1; p <= *pages; ++p)
            if (!log.Read_Page(e, p, page) || page != Page_Of(mark, p))
                return {};
        marks.push_back(mark);
    }
    return marks;
}

// Writing entries 1 to 3 into a blank log, the disk crashing at each of its flushes in turn (and
// once after the last) with any of the writes not flushed yet on it: every entry whose commit
// returned is there and whole, no torn entry is walked, the header names the last entry walked,
// and the next entry goes after them.
TEST(CheckpointLog, ACrashAnywhereKeepsTheCommittedEntriesWholeAndTheLogWritable) {
    for (int crash_at = 0;; ++crash_at) {
        Crashing_Pages disk(64, crash_at);
        Log log(disk);
        log.Open();
        log.Format(9);
        std::uint32_t committed = 0;
        for (std::uint32_t entry = 1; entry <= 3 && !disk.crashed; ++entry) {
            if (!log.Begin_Entry())
                break;
            for (std::uint32_t p = 1; p <= 3; ++p)
                log.Append_Page(Page_Of(entry, p));
            if (log.Commit_Entry() != 0)
                committed = entry;
        }
        const bool ran_out = !disk.crashed;
        ASSERT_LE(disk.pending.size(), 8u);
        for (std::uint32_t kept = 0; kept < (1u << disk.pending.size()); ++kept) {
            SCOPED_TRACE("crash at flush " + std::to_string(crash_at) + ", writes kept " +
                         std::to_string(kept));
            Memory_Pages after(64);
            after.bytes = disk.Image_After_Crash(kept);
            Log reader(after);
            const Log_State state = reader.Open();
            ASSERT_NE(state, Log_State::DAMAGED);
            std::vector<std::uint32_t> walked;
            if (state == Log_State::VALID)
                walked = Whole_Entries(reader);
            ASSERT_GE(walked.size(), committed);
            for (std::uint32_t i = 0; i < walked.size(); ++i)
                ASSERT_EQ(walked[i], i + 1);
            std::uint64_t last = 0;
            for (std::uint64_t e = reader.First_Entry(); e != 0; e = reader.Next_Entry(e))
                last = e;
            EXPECT_EQ(reader.Last_Entry(), last);
            // The recovered log takes the next entry after the ones it has.
            Log writer(after);
            if (writer.Open() == Log_State::BLANK) {
                ASSERT_TRUE(writer.Format(9));
            }
            ASSERT_TRUE(writer.Begin_Entry());
            for (std::uint32_t p = 1; p <= 3; ++p)
                ASSERT_TRUE(writer.Append_Page(Page_Of(7, p)));
            ASSERT_NE(writer.Commit_Entry(), 0u);
            Log again(after);
            ASSERT_EQ(again.Open(), Log_State::VALID);
            walked.push_back(7);
            EXPECT_EQ(Whole_Entries(again), walked);
        }
        if (ran_out)
            break;
    }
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

// A run of pages read at once: the pages in order, up to the entry's last, and never a page
// past the first that cannot be read or whose check fails (its data or its check damaged).
TEST(CheckpointLog, RunsOfPagesEndAtTheEntryOrBeforeTheFirstBadPage) {
    constexpr std::uint32_t Pages = 1100; // two check pages
    struct Case {
        const char* What;
        std::uint64_t First, Room;
        enum { NONE, DATA, CHECK, UNREADABLE } Damage;
        std::uint64_t Damaged; // the data page damaged or unreadable, or whose check is damaged
        std::uint64_t Read;
    };
    const std::vector<Case> cases{
        {"within the first check page", 5, 64, Case::NONE, 0, 64},
        {"across the two check pages", 1000, 64, Case::NONE, 0, 64},
        {"to the entry's last page", 1070, 64, Case::NONE, 0, 31},
        {"a room of one page", 1100, 1, Case::NONE, 0, 1},
        {"no page 0", 0, 64, Case::NONE, 0, 0},
        {"no page past the last", 1101, 64, Case::NONE, 0, 0},
        {"a room of less than a page", 1, 0, Case::NONE, 0, 0},
        {"a damaged page in the middle", 1000, 64, Case::DATA, 1030, 30},
        {"a damaged first page", 7, 16, Case::DATA, 7, 0},
        {"a damaged check after the check page turns", 1000, 64, Case::CHECK, 1026, 26},
        {"an unreadable page in the middle", 100, 64, Case::UNREADABLE, 120, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        Memory_Pages device(2048);
        Log log(device);
        log.Open();
        ASSERT_TRUE(log.Format(9));
        const std::uint64_t entry = Write_Entry(log, 4, Pages);
        ASSERT_NE(entry, 0u);
        if (c.Damage == Case::DATA)
            device.At(entry + c.Damaged)[100] ^= 0x10;
        if (c.Damage == Case::CHECK)
            device.At(entry + 1 + Pages +
                      (c.Damaged - 1) / Checks_Per_Page)[((c.Damaged - 1) % Checks_Per_Page) * 4] ^=
                1;
        if (c.Damage == Case::UNREADABLE)
            device.unreadable = entry + c.Damaged;
        std::vector<std::uint8_t> into(c.Room * Page_Size + 100, 0xEE);
        const std::uint64_t read = log.Read_Pages(entry, c.First, into);
        ASSERT_EQ(read, c.Read);
        for (std::uint64_t i = 0; i < read; ++i) {
            const Page expected = Page_Of(4, static_cast<std::uint32_t>(c.First + i));
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(),
                                   into.begin() + static_cast<std::ptrdiff_t>(i * Page_Size)))
                << "page " << c.First + i;
        }
    }
    // A position that is not an entry gives nothing.
    Memory_Pages device(64);
    Log log(device);
    log.Open();
    ASSERT_TRUE(log.Format(9));
    const std::uint64_t entry = Write_Entry(log, 1, 3);
    std::vector<std::uint8_t> into(4 * Page_Size);
    EXPECT_EQ(log.Read_Pages(entry + 1, 1, into), 0u);
    EXPECT_EQ(log.Read_Pages(entry, 1, into), 3u);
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
