// Completing an incremental entry from the one it was taken against: the newer pages win, the
// older ones fill in what the newer entry did not save, and pages no longer inside the process's
// ranges are dropped; both ways of merging (over the older pages, and page by page) agree, with
// the pages in memory and with the pages left in the log.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/kernel/checkpoint_tables.hpp"
#include "platform/kernel/host_storage.hpp"
#include "platform/kernel/objects.hpp"

namespace {

namespace T = Vorn::Host_Kernel::Checkpoint_Tables;

// A one-process system whose pages each hold their own number and a mark.
T::Saved_System System_With(const std::vector<std::uint32_t>& pages, std::uint8_t mark,
                            std::uint32_t first_page, std::uint32_t range_pages) {
    // Bytes, page numbers and log places are filled in step, so index i means the same page in all
    // three, and Contents relies on that. The range is passed separately from the page list, which
    // lets a test give a process pages that lie outside its range.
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
        // Byte 0 carries the low 8 bits of the page number and every later byte the mark, so a
        // single page shows both which page it is and which entry it came from.
        bytes[0] = static_cast<std::uint8_t>(page);
        p.memory.bytes.insert(p.memory.bytes.end(), bytes.begin(), bytes.end());
        // The place encodes mark and page together: page 11 with mark 2 lies at 2011. Dividing by
        // 1000 gives the mark back as long as page numbers stay below 1000.
        p.memory.log_pages.push_back(1000u * mark + page);
    }
    return s;
}

// Page -> (its number byte, its mark) and where it lies in the log.
std::map<std::uint32_t, std::pair<int, std::uint64_t>> Contents(const T::Saved_Memory& m) {
    // Keyed by page, so the order in which a merge leaves the pages does not matter to the
    // comparison. The pages must be in memory, because the loop reads m.bytes without checking
    // that it is filled.
    std::map<std::uint32_t, std::pair<int, std::uint64_t>> out;
    for (std::size_t i = 0; i < m.pages.size(); ++i) {
        // Catches bytes that were merged under another page's number: the page's own number byte
        // must still match its entry in m.pages.
        EXPECT_EQ(m.bytes[i * T::Page_Size], static_cast<std::uint8_t>(m.pages[i]));
        // Byte 1 is the first byte that holds the mark. A memory without log places reports place
        // 0.
        out[m.pages[i]] = {m.bytes[i * T::Page_Size + 1], m.log_pages.empty() ? 0 : m.log_pages[i]};
    }
    return out;
}

// Older pages are marked 1 and newer ones 2, so the marks left after Complete_From tell which
// entry each page was taken from. Each case runs twice, first with bytes in memory and then with
// only log places and digests.
TEST(Checkpoint_Tables, AnIncrementalEntryIsCompletedFromTheOneBefore) {
    struct Case {
        const char* What;
        std::vector<std::uint32_t> Older, Newer;
        std::uint32_t First, Pages; // the newer entry's range
        // The whole expected result, as page to mark. The maps are compared for equality, so a
        // page that is missing or should have been dropped fails as well as a wrong mark.
        std::map<std::uint32_t, int> Marks;
    };
    // In the last case the newer range is pages 10 to 17, so older page 5 is dropped, page 10 is
    // filled in with mark 1 and page 11 keeps mark 2.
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
        // The older range, pages 0 to 63, covers every older page used here, so only the newer
        // entry's range can cause a page to be dropped.
        T::Saved_System older = System_With(c.Older, 1, 0, 64);
        T::Saved_System newer = System_With(c.Newer, 2, c.First, c.Pages);
        T::Complete_From(newer, older);
        const auto got = Contents(newer.processes[0].memory);
        std::map<std::uint32_t, int> marks;
        for (const auto& [page, what] : got) {
            marks[page] = what.first;
            // The log place has to travel with its page: an older page 10 must still say 1010 and
            // a newer page 11 must say 2011.
            EXPECT_EQ(what.second, 1000u * what.first + page) << c.What << ": page " << page;
        }
        EXPECT_EQ(marks, c.Marks) << c.What;

        // The same with the pages left in the log: places and digests are merged alike.
        T::Saved_System older_in_log = System_With(c.Older, 1, 0, 64);
        T::Saved_System newer_in_log = System_With(c.Newer, 2, c.First, c.Pages);
        // With the bytes cleared, only places and digests describe the pages. Each digest is set
        // equal to its page's place, so the two lists can be checked against each other after the
        // merge.
        for (T::Saved_System* s : {&older_in_log, &newer_in_log}) {
            T::Saved_Memory& m = s->processes[0].memory;
            m.bytes.clear();
            m.digests = m.log_pages;
        }
        T::Complete_From(newer_in_log, older_in_log);
        const T::Saved_Memory& m = newer_in_log.processes[0].memory;
        EXPECT_TRUE(m.bytes.empty()) << c.What;
        // These sizes are asserted, not just expected, because the loop below indexes both lists
        // by the position in m.pages.
        ASSERT_EQ(m.digests.size(), m.pages.size()) << c.What;
        ASSERT_EQ(m.log_pages.size(), m.pages.size()) << c.What;
        std::map<std::uint32_t, int> in_log;
        for (std::size_t i = 0; i < m.pages.size(); ++i) {
            EXPECT_EQ(m.digests[i], m.log_pages[i]) << c.What << ": page " << m.pages[i];
            // There are no bytes to read the mark from, so it comes from the place: 2013 / 1000 is
            // 2.
            in_log[m.pages[i]] = static_cast<int>(m.log_pages[i] / 1000);
        }
        EXPECT_EQ(in_log, c.Marks) << c.What;
    }
}

} // namespace

namespace {

// Derivation records as pages: the words given, the rest of the last page zeros.
std::vector<std::uint8_t> Record_Pages(const std::vector<std::uint32_t>& words, std::size_t pages) {
    // The vector starts out as zeros, and the smaller of the two sizes is copied, so words that
    // exceed the pages are cut off instead of written past the end.
    std::vector<std::uint8_t> bytes(pages * T::Page_Size);
    std::memcpy(bytes.data(), words.data(), std::min(bytes.size(), words.size() * 4));
    return bytes;
}

constexpr std::uint32_t Record(std::uint32_t parent, std::uint32_t depth) {
    // The parent sits in the low 16 bits and the depth starts at bit 16, so Record(1, 3) is
    // 0x30001. Parents are numbered from 1, and 0 means no parent.
    return parent | depth << 16;
}

TEST(Checkpoint_Tables, DerivationRecordsAreReadBackAndEveryDamagedOneIsRefused) {
    // What the kernel writes comes back as it was, over more than one page.
    std::vector<T::Saved_Derivation> written;
    // Builds chains of three: records 1, 2 and 3 are {0, 1}, {1, 2} and {2, 3}, and record 4
    // starts over with {0, 1}. Every parent therefore comes earlier and is one level shallower.
    for (std::uint32_t n = 1; n <= 1500; ++n)
        written.push_back({(n - 1) % 3 == 0 ? 0 : n - 1, (n - 1) % 3 + 1});
    std::vector<std::uint8_t> bytes;
    for (const T::Page& page : T::Derivation_Pages(written))
        bytes.insert(bytes.end(), page.begin(), page.end());
    // 1500 records of 4 bytes are 6000 bytes, which needs two pages and leaves zeros after the
    // last record.
    ASSERT_EQ(bytes.size(), 2 * T::Page_Size);
    std::vector<T::Saved_Derivation> read;
    EXPECT_EQ(T::Read_Derivations(1500, bytes, read), "");
    EXPECT_EQ(read, written);
    // No records in no pages is valid, and it must empty the 1500 records still held in read.
    EXPECT_EQ(T::Read_Derivations(0, {}, read), "");
    EXPECT_TRUE(read.empty());

    struct Case {
        const char* What;
        std::uint32_t Count;
        std::vector<std::uint32_t> Words;
        std::size_t Pages;
        const char* Refusal;
    };
    // A page holds 1024 records, so 1025 do not fit in one. The 4097 case supplies the five pages
    // that count needs, so it is the limit of 4096 that refuses it and not the page count.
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
        // Filled with three dummy records so that the check for empty below proves a refusal
        // clears the output and leaves no stale or partly read records.
        read.assign(3, T::Saved_Derivation{});
        EXPECT_EQ(T::Read_Derivations(c.Count, Record_Pages(c.Words, c.Pages), read), c.Refusal)
            << c.What;
        EXPECT_TRUE(read.empty()) << c.What;
    }
}

} // namespace

namespace {

// An entry's pages in memory: written by the kernel's writer, read back by its reader.
class Entry_Pages final : public T::Page_Sink, public T::Page_Source {
  public:
    // Pages are kept in the order they are put and no write ever fails, so Write_Entry sees a sink
    // that always accepts.
    bool Put(std::span<const std::uint8_t, T::Page_Size> page) override {
        pages.emplace_back();
        std::copy(page.begin(), page.end(), pages.back().begin());
        return true;
    }
    std::uint64_t Pages() override { return pages.size(); }
    bool Get(std::uint64_t page, std::span<std::uint8_t, T::Page_Size> into) override {
        // Page numbers start at 1: page n is pages[n - 1]. Page 0 and anything past the last page
        // are refused without touching the buffer.
        if (page == 0 || page > pages.size())
            return false;
        std::copy(pages[page - 1].begin(), pages[page - 1].end(), into.begin());
        return true;
    }
    // The page with the tag in words 0-1 ("KTABLES1" is 16#4B544142_4C455331#).
    T::Page& Tagged(std::uint32_t low, std::uint32_t high) {
        // The result refers into the vector, so it stays valid only until another page is put.
        for (T::Page& page : pages)
            if (Word(page, 0) == low && Word(page, 1) == high)
                return page;
        throw std::runtime_error("no such page");
    }
    static std::uint32_t Word(const T::Page& page, std::size_t i) {
        std::uint32_t w;
        // Copied with memcpy because a page is an array of bytes, which must not be read through a
        // pointer to a wider type.
        std::memcpy(&w, page.data() + i * 4, 4);
        return w;
    }
    static void Set(T::Page& page, std::size_t i, std::uint32_t w) {
        std::memcpy(page.data() + i * 4, &w, 4);
    }
    std::vector<T::Page> pages;
};

// One process holding a signal cap that an interrupt goes through, an endpoint cap two
// derivations deep, and a dead signal cap.
T::Saved_System Derived_System() {
    constexpr auto Signal = static_cast<std::uint8_t>(Vorn::Host_Kernel::Kind::SIGNAL);
    constexpr auto Endpoint = static_cast<std::uint8_t>(Vorn::Host_Kernel::Kind::ENDPOINT);
    T::Saved_System s;
    s.checkpoint_id = 0x0102'0304'0506'0708ull;
    T::Saved_Process& p = s.processes.emplace_back();
    p.number = 1;
    p.ref = 5;
    p.object_id = 0x1234;
    p.name = "holder";
    p.table = {0, 7, 8, 9};
    // The last field is the derivation record a cap names, 0 for none. Node 8 names record 2,
    // whose parent is record 1. Node 9 is the dead signal, marked by the true.
    s.nodes.push_back({7, Signal, 5, 9, false, 0, 0});
    s.nodes.push_back({8, Endpoint, 1, 0, false, 0, 2});
    s.nodes.push_back({9, Signal, 5, 10, true, 0, 0});
    s.derivations = {{0, 1}, {1, 2}};
    // Vector 33, the cap it goes through (node 7) and the object id of the process, which must
    // equal p.object_id above.
    s.interrupts = {{33, 7, 0x1234}};
    return s;
}

// The undamaged entry is read first, which shows that the refusals further down come from the
// damage alone. Each case then changes a few words of a freshly written entry and expects one
// exact message.
TEST(Checkpoint_Tables, AnEntryKeepsItsInterruptsAndDerivationsAndRefusesDamagedRecords) {
    {
        Entry_Pages entry;
        ASSERT_TRUE(T::Write_Entry(Derived_System(), entry));
        std::string why;
        const auto read = T::Read_Entry(entry, why);
        ASSERT_TRUE(read) << why;
        EXPECT_EQ(read->interrupts, Derived_System().interrupts);
        EXPECT_EQ(read->derivations, Derived_System().derivations);
        ASSERT_EQ(read->nodes.size(), 3u);
        EXPECT_EQ(read->nodes[1].derivation, 2u);
        EXPECT_EQ(read->nodes[0].derivation, 0u);
    }
    constexpr const char* Bad_Vector = "an interrupt record names a vector it cannot have";
    constexpr const char* No_Signal = "an interrupt record names no saved signal of its process";
    struct Case {
        const char* What;
        std::function<void(Entry_Pages&, T::Page&)> Spoil; // the entry and its "KTABLES1"
        const char* Refusal;
    };
    // The words changed in the "KTABLES1" page are 5, the number of interrupt records; 8, the
    // derivation pages; 9, the derivation records; and from 10 on the interrupt records, four
    // words each: vector, cap, process and one more. With word 9 raised to 3, the third record is
    // read from the zeros after the second, hence depth 0.
    const Case cases[] = {
        {"vector 31", [](Entry_Pages&, T::Page& k) { Entry_Pages::Set(k, 10, 31); }, Bad_Vector},
        {"vector 48", [](Entry_Pages&, T::Page& k) { Entry_Pages::Set(k, 10, 48); }, Bad_Vector},
        {"a vector twice",
         [](Entry_Pages&, T::Page& k) {
             // The count goes up to 2 and the first record, words 10 to 13, is copied to words 14
             // to 17, so both are well formed and only the repeated vector is wrong.
             Entry_Pages::Set(k, 5, 2);
             std::memcpy(k.data() + 14 * 4, k.data() + 10 * 4, 16);
         },
         Bad_Vector},
        {"through an endpoint cap", [](Entry_Pages&, T::Page& k) { Entry_Pages::Set(k, 11, 8); },
         No_Signal},
        {"through a dead signal", [](Entry_Pages&, T::Page& k) { Entry_Pages::Set(k, 11, 9); },
         No_Signal},
        {"through a cap not saved", [](Entry_Pages&, T::Page& k) { Entry_Pages::Set(k, 11, 40); },
         No_Signal},
        {"to another process", [](Entry_Pages&, T::Page& k) { Entry_Pages::Set(k, 12, 0x1235); },
         No_Signal},
        {"33 interrupt records", [](Entry_Pages&, T::Page& k) { Entry_Pages::Set(k, 5, 33); },
         "more interrupt records than the kernel's tables hold"},
        {"more derivation pages than records",
         [](Entry_Pages&, T::Page& k) { Entry_Pages::Set(k, 8, 2); },
         "derivation records do not fit their pages"},
        {"a record past the count", [](Entry_Pages&, T::Page& k) { Entry_Pages::Set(k, 9, 3); },
         "derivation record 3 of 3: depth 0 is not 1 to 8"},
        {"a cap in a record the entry does not hold",
         [](Entry_Pages& e, T::Page& k) {
             // Lowering the count to 1 is not enough: record 2 would then be a nonzero word after
             // the last record and be refused for that. It is cleared as well, word 1 of the
             // records' page, so that reading gets as far as node 8, which still names record 2.
             Entry_Pages::Set(k, 9, 1);
             // The page after "KTABLES1" holds the records.
             Entry_Pages::Set(e.pages[static_cast<std::size_t>(&k - e.pages.data()) + 1], 1, 0);
         },
         "a cap names a derivation record the entry does not hold"},
    };
    for (const Case& c : cases) {
        // Written anew for each case, so damage does not carry over from one case to the next.
        Entry_Pages entry;
        ASSERT_TRUE(T::Write_Entry(Derived_System(), entry));
        c.Spoil(entry, entry.Tagged(0x4C455331, 0x4B544142));
        std::string why;
        EXPECT_FALSE(T::Read_Entry(entry, why)) << c.What;
        EXPECT_EQ(why, c.Refusal) << c.What;
    }
}

// A region as large as the kernel makes one (exec's program region spans 4 GiB) reads back with
// its pages; one page more is refused.
TEST(Checkpoint_Tables, ARegionAsLargeAsTheKernelMakesOneReadsBack) {
    constexpr std::uint32_t Largest = Vorn::Host_Kernel::Storage::Max_Region_Pages;
    const auto with_region = [](std::uint32_t pages) {
        T::Saved_System s = Derived_System();
        T::Saved_Region& r = s.regions.emplace_back();
        // Taken after the region is added, so the first region gets number 1.
        r.number = static_cast<std::uint32_t>(s.regions.size());
        r.key = 9;
        r.pages = pages;
        // Only the first and last pages are saved, so two pages of bytes are enough to test a
        // region of the largest size. The last index follows the size, so in the oversized region
        // the saved pages still lie inside it and only its size is out of bounds.
        r.saved = {0, pages - 1};
        r.bytes.assign(2 * T::Page_Size, 7);
        return s;
    };
    {
        Entry_Pages entry;
        ASSERT_TRUE(T::Write_Entry(with_region(Largest), entry));
        std::string why;
        const auto read = T::Read_Entry(entry, why);
        ASSERT_TRUE(read) << why;
        ASSERT_EQ(read->regions.size(), 1u);
        EXPECT_EQ(read->regions[0].pages, Largest);
        EXPECT_EQ(read->regions[0].saved, (std::vector<std::uint32_t>{0, Largest - 1}));
    }
    Entry_Pages entry;
    // Writing the oversized region succeeds; the limit shows when the entry is read back.
    ASSERT_TRUE(T::Write_Entry(with_region(Largest + 1), entry));
    std::string why;
    EXPECT_FALSE(T::Read_Entry(entry, why));
}

} // namespace
