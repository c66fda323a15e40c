// The checkpoint log in a range of a host file: an entry written through the log file is read
// back whole (or checked with its pages left where they lie) and lies where the range says, also
// when the range starts past 2 GiB and past 4 GiB of the file (the kernel's off_t is 32 bits
// wide; such an offset must not wrap); a spoiled page is refused.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/kernel/checkpoint_log_file.hpp"
#include "platform/kernel/checkpoint_tables.hpp"

namespace {

namespace HK = Vorn::Host_Kernel;
namespace T = HK::Checkpoint_Tables;

constexpr std::uint64_t Log_Bytes = 4u << 20;

// One process with a few written pages, each filled with its own mark.
T::Saved_System One_Process(std::uint64_t id) {
    T::Saved_System s;
    s.checkpoint_id = id;
    T::Saved_Process& p = s.processes.emplace_back();
    p.number = 1;
    p.ref = 1;
    p.object_id = 77;
    p.name = "counter";
    p.executable = "/programs/counter";
    Vorn::Host_Wire::Restore_Range range;
    range.First_Page = 0x1000;
    range.Pages = 16;
    range.Protection = 3;
    p.memory.ranges.push_back(range);
    for (const std::uint32_t page : {0x1000u, 0x1001u, 0x1002u, 0x1007u}) {
        p.memory.pages.push_back(page);
        p.memory.bytes.resize(p.memory.bytes.size() + T::Page_Size,
                              static_cast<std::uint8_t>(page * 7 + 1));
    }
    return s;
}

class Checkpoint_Log_File : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ = (std::filesystem::temp_directory_path() /
                 ("vorn-log-file-" + std::to_string(getpid()) + "-" + test->name()))
                    .string();
    }
    void TearDown() override { std::filesystem::remove(path_); }

    // A sparse file holding the range [first, first + Log_Bytes).
    void Make_File(std::uint64_t first) {
        const int fd = open64(path_.c_str(), O_CREAT | O_TRUNC | O_RDWR, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate64(fd, static_cast<off64_t>(first + Log_Bytes)), 0);
        close(fd);
    }
    std::vector<std::uint8_t> Bytes_At(std::uint64_t offset, std::size_t length) {
        std::vector<std::uint8_t> bytes(length);
        const int fd = open64(path_.c_str(), O_RDONLY);
        EXPECT_GE(fd, 0);
        EXPECT_TRUE(HK::Read_At(fd, bytes, offset));
        close(fd);
        return bytes;
    }

    std::string path_;
};

TEST_F(Checkpoint_Log_File, AnEntryIsReadBackFromWhereTheRangeLiesInTheFile) {
    struct Case {
        const char* What;
        std::uint64_t First;
    } const cases[] = {
        {"at the file's start", 0},
        {"past 2 GiB", (3ull << 30)},
        {"past 4 GiB, where a 32-bit offset comes back to 1 MiB", (4ull << 30) + (1u << 20)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        Make_File(c.First);
        const T::Saved_System saved = One_Process(0x1234'0001);
        std::uint64_t entry = 0;
        {
            HK::Checkpoint_Log_File log(path_, c.First, Log_Bytes);
            std::string why;
            entry = log.Write(saved, why);
            ASSERT_NE(entry, 0u) << why;
        }
        // The log's header lies at the range's first byte; below the range the file is empty.
        const std::vector<std::uint8_t> header = Bytes_At(c.First, 8);
        EXPECT_EQ(std::string(header.begin(), header.end()), "VORNLOG1");
        if (c.First >= (2u << 20)) {
            const std::vector<std::uint8_t> below = Bytes_At(1u << 20, 1u << 20);
            EXPECT_EQ(std::count(below.begin(), below.end(), 0), static_cast<long>(below.size()));
        }
        // A new log file object (as a later boot's kernel) finds and reads the entry.
        HK::Checkpoint_Log_File log(path_, c.First, Log_Bytes);
        EXPECT_EQ(log.Entries(), std::vector<std::uint64_t>{entry});
        std::uint64_t position = 0;
        std::string why;
        const auto read = log.Read(saved.checkpoint_id, position, why);
        ASSERT_TRUE(read.has_value()) << why;
        EXPECT_EQ(position, entry);
        ASSERT_EQ(read->processes.size(), 1u);
        EXPECT_EQ(read->processes[0].memory.pages, saved.processes[0].memory.pages);
        EXPECT_TRUE(read->processes[0].memory.bytes == saved.processes[0].memory.bytes);

        // Read with the pages left in the log: each page's place holds its bytes, and its digest
        // is that of its bytes.
        const auto left = log.Read(saved.checkpoint_id, position, why, 0x5EED);
        ASSERT_TRUE(left.has_value()) << why;
        const T::Saved_Memory& m = left->processes[0].memory;
        EXPECT_TRUE(m.bytes.empty());
        ASSERT_EQ(m.pages, saved.processes[0].memory.pages);
        ASSERT_EQ(m.log_pages.size(), m.pages.size());
        ASSERT_EQ(m.digests.size(), m.pages.size());
        for (std::size_t i = 0; i < m.pages.size(); ++i) {
            const std::uint8_t* bytes = saved.processes[0].memory.bytes.data() + i * T::Page_Size;
            const std::vector<std::uint8_t> there =
                Bytes_At(*HK::Page_Offset(c.First, m.log_pages[i]), T::Page_Size);
            EXPECT_TRUE(std::equal(there.begin(), there.end(), bytes)) << "page " << i;
            EXPECT_EQ(m.digests[i], T::Digest(bytes, 0x5EED)) << "page " << i;
        }
        // A saved page spoiled in the file: the entry is refused either way.
        {
            const int fd = open64(path_.c_str(), O_RDWR);
            ASSERT_GE(fd, 0);
            const std::uint8_t spoiled[1] = {0x5A};
            ASSERT_TRUE(HK::Write_At(fd, spoiled, *HK::Page_Offset(c.First, m.log_pages[2]) + 9));
            close(fd);
        }
        EXPECT_FALSE(log.Read(saved.checkpoint_id, position, why).has_value());
        EXPECT_FALSE(log.Read(saved.checkpoint_id, position, why, 0x5EED).has_value());
    }
}

TEST_F(Checkpoint_Log_File, PageOffsetsAre64BitAndRefuseToWrap) {
    EXPECT_EQ(HK::Page_Offset(0, 0x80000), std::optional<std::uint64_t>(2ull << 30));
    EXPECT_EQ(HK::Page_Offset(3ull << 30, 0x100000),
              std::optional<std::uint64_t>((3ull << 30) + (4ull << 30)));
    EXPECT_EQ(HK::Page_Offset(UINT64_MAX - 4095, 1), std::nullopt);
    EXPECT_EQ(HK::Page_Offset(0, UINT64_MAX / 4096 + 1), std::nullopt);
}

} // namespace
