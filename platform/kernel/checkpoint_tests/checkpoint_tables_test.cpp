// Completing an incremental entry from the one it was taken against: the newer pages win, the
// older ones fill in what the newer entry did not save, and pages no longer inside the process's
// ranges are dropped; both ways of merging (over the older pages, and page by page) agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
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
    }
}

} // namespace

namespace {

// Derivation records as pages: the words given, the rest of the last page zeros.
std::vector<std::uint8_t> Record_Pages(const std::vector<std::uint32_t>& words, std::size_t pages) {
    std::vector<std::uint8_t> bytes(pages * T::Page_Size);
    std::memcpy(bytes.data(), words.data(), std::min(bytes.size(), words.size() * 4));
    return bytes;
}

constexpr std::uint32_t Record(std::uint32_t parent, std::uint32_t depth) {
    return parent | depth << 16;
}

TEST(Checkpoint_Tables, DerivationRecordsAreReadBackAndEveryDamagedOneIsRefused) {
    // What the kernel writes comes back as it was, over more than one page.
    std::vector<T::Saved_Derivation> written;
    for (std::uint32_t n = 1; n <= 1500; ++n)
        written.push_back({(n - 1) % 3 == 0 ? 0 : n - 1, (n - 1) % 3 + 1});
    std::vector<std::uint8_t> bytes;
    for (const T::Page& page : T::Derivation_Pages(written))
        bytes.insert(bytes.end(), page.begin(), page.end());
    ASSERT_EQ(bytes.size(), 2 * T::Page_Size);
    std::vector<T::Saved_Derivation> read;
    EXPECT_EQ(T::Read_Derivations(1500, bytes, read), "");
    EXPECT_EQ(read, written);
    EXPECT_EQ(T::Read_Derivations(0, {}, read), "");
    EXPECT_TRUE(read.empty());

    struct Case {
        const char* What;
        std::uint32_t Count;
        std::vector<std::uint32_t> Words;
        std::size_t Pages;
        const char* Refusal;
    };
    const Case cases[] = {
        {"a parent after it",
         2,
         {Record(0, 1), Record(2, 2)},
         1,
         "derivation record 2 of 2: its parent is not an earlier record"},
        {"its own parent",
         1,
         {Record(1, 1)},
         1,
         "derivation record 1 of 1: its parent is not an earlier record"},
        {"depth 0", 1, {Record(0, 0)}, 1, "derivation record 1 of 1: depth 0 is not 1 to 8"},
        {"depth 9", 1, {Record(0, 9)}, 1, "derivation record 1 of 1: depth 9 is not 1 to 8"},
        {"no deeper than its parent",
         2,
         {Record(0, 3), Record(1, 3)},
         1,
         "derivation record 2 of 2: it is not deeper than its parent"},
        {"bits no record has",
         1,
         {Record(0, 1) | 1u << 20},
         1,
         "derivation record 1 of 1: bits no record has are set"},
        {"a word after the last",
         1,
         {Record(0, 1), Record(0, 1)},
         1,
         "the words after the last derivation record are not zeros"},
        {"fewer pages than records", 1025, {}, 1, "derivation records do not fit their pages"},
        {"more pages than records",
         1,
         {Record(0, 1)},
         2,
         "derivation records do not fit their pages"},
        {"more records than four pages hold", 4097, {}, 5, "more derivation records than 4096"},
    };
    for (const Case& c : cases) {
        read.assign(3, T::Saved_Derivation{});
        EXPECT_EQ(T::Read_Derivations(c.Count, Record_Pages(c.Words, c.Pages), read), c.Refusal)
            << c.What;
        EXPECT_TRUE(read.empty()) << c.What;
    }
}

} // namespace
