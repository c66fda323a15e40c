// Completing an incremental entry from the one it was taken against: the newer pages win, the
// older ones fill in what the newer entry did not save, and pages no longer inside the process's
// ranges are dropped; both ways of merging (over the older pages, and page by page) agree, with
// the pages in memory and with the pages left in the log.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

#include "platform/kernel/checkpoint_tables.hpp"

namespace {

namespace T = Vorn::Host_Kernel::Checkpoint_Tables;

// A one-process system whose pages each hold their own number and a mark.
T::Saved_System System_With(const std::vector<std::uint32_t>& pages, std::uint8_t mark,
                            std::uint32_t first_page, std::uint32_t range_pages) {
    T::Saved_System s;
    T::Saved_Process& p = s.processes.emplace_back();
    p.object_id = 77;
    Vorn::Host_Wire::Restore_Range range;
    range.First_Page = first_page;
    range.Pages = range_pages;
    p.memory.ranges.push_back(range);
    for (const std::uint32_t page : pages) {
        p.memory.pages.push_back(page);
        std::vector<std::uint8_t> bytes(T::Page_Size, mark);
        bytes[0] = static_cast<std::uint8_t>(page);
        p.memory.bytes.insert(p.memory.bytes.end(), bytes.begin(), bytes.end());
        p.memory.log_pages.push_back(1000u * mark + page);
    }
    return s;
}

// Page -> (its number byte, its mark) and where it lies in the log.
std::map<std::uint32_t, std::pair<int, std::uint64_t>> Contents(const T::Saved_Memory& m) {
    std::map<std::uint32_t, std::pair<int, std::uint64_t>> out;
    for (std::size_t i = 0; i < m.pages.size(); ++i) {
        EXPECT_EQ(m.bytes[i * T::Page_Size], static_cast<std::uint8_t>(m.pages[i]));
        out[m.pages[i]] = {m.bytes[i * T::Page_Size + 1], m.log_pages.empty() ? 0 : m.log_pages[i]};
    }
    return out;
}

TEST(Checkpoint_Tables, AnIncrementalEntryIsCompletedFromTheOneBefore) {
    struct Case {
        const char* What;
        std::vector<std::uint32_t> Older, Newer;
        std::uint32_t First, Pages; // the newer entry's range
        std::map<std::uint32_t, int> Marks;
    };
    const Case cases[] = {
        {"the newer saved some of the older pages",
         {10, 11, 12, 13},
         {11, 13},
         10,
         8,
         {{10, 1}, {11, 2}, {12, 1}, {13, 2}}},
        {"the newer saved nothing", {10, 11}, {}, 10, 8, {{10, 1}, {11, 1}}},
        {"the newer has a page the older has not",
         {10, 12},
         {11, 12},
         10,
         8,
         {{10, 1}, {11, 2}, {12, 2}}},
        {"an older page left the ranges", {5, 10, 11}, {11}, 10, 8, {{10, 1}, {11, 2}}},
    };
    for (const Case& c : cases) {
        T::Saved_System older = System_With(c.Older, 1, 0, 64);
        T::Saved_System newer = System_With(c.Newer, 2, c.First, c.Pages);
        T::Complete_From(newer, older);
        const auto got = Contents(newer.processes[0].memory);
        std::map<std::uint32_t, int> marks;
        for (const auto& [page, what] : got) {
            marks[page] = what.first;
            EXPECT_EQ(what.second, 1000u * what.first + page) << c.What << ": page " << page;
        }
        EXPECT_EQ(marks, c.Marks) << c.What;

        // The same with the pages left in the log: places and digests are merged alike.
        T::Saved_System older_in_log = System_With(c.Older, 1, 0, 64);
        T::Saved_System newer_in_log = System_With(c.Newer, 2, c.First, c.Pages);
        for (T::Saved_System* s : {&older_in_log, &newer_in_log}) {
            T::Saved_Memory& m = s->processes[0].memory;
            m.bytes.clear();
            m.digests = m.log_pages;
        }
        T::Complete_From(newer_in_log, older_in_log);
        const T::Saved_Memory& m = newer_in_log.processes[0].memory;
        EXPECT_TRUE(m.bytes.empty()) << c.What;
        ASSERT_EQ(m.digests.size(), m.pages.size()) << c.What;
        ASSERT_EQ(m.log_pages.size(), m.pages.size()) << c.What;
        std::map<std::uint32_t, int> in_log;
        for (std::size_t i = 0; i < m.pages.size(); ++i) {
            EXPECT_EQ(m.digests[i], m.log_pages[i]) << c.What << ": page " << m.pages[i];
            in_log[m.pages[i]] = static_cast<int>(m.log_pages[i] / 1000);
        }
        EXPECT_EQ(in_log, c.Marks) << c.What;
    }
}

} // namespace
