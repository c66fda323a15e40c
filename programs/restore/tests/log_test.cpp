// The checkpoint log's scan: a table of damaged logs and the report lines each gives, and the
// choice of the entry to restore.
#include <gtest/gtest.h>

#include "programs/restore/log.hpp"
#include "programs/restore/tests/log_fixtures.hpp"
#include "programs/restore/tests/memory_media.hpp"

namespace Restore_Tests {
namespace {

namespace Log = Restore::Log;

// Runs the log scanner over logs made in memory and compares the report lines and the chosen entry
// with what is expected. Most tests build an entry with Make_Entry, change its fixture or its
// finished pages, and pass the log to Scan, which gathers the results here. Expected texts rest on
// the fixed positions of Memory_Log, where the first entry is at 107, the next at 207 and so on. A
// chosen position of 0 means that no entry was taken.
struct Scanned {
    std::uint64_t Chosen = 0;
    bool Unreadable = false;
    std::vector<std::string> Lines;
};

// Makes a new heap, console and scanner for each call, so one log can be scanned again after a
// change without results carried over. A small heap_pages makes the heap refuse to grow.
Scanned Scan(Memory_Log& log, std::uint32_t heap_pages = 64) {
    Fixed_Heap_Region region(heap_pages);
    Log::Heap heap(region);
    Restore::Console::Writer console;
    Recording_Sink sink;
    // The console must have its sink before the scan starts, or the report lines would not be
    // recorded.
    console.Open(sink);
    Log::Scanner scanner(log, heap, console);
    Scanned scanned;
    scanned.Chosen = scanner.Scan();
    scanned.Unreadable = scanner.Unreadable();
    // Called after the scan and before the lines are taken, so that the line about hd0 is among
    // them.
    scanner.Put_Checkpoint();
    scanned.Lines = sink.Lines();
    return scanned;
}

// The prefix of a line about the first entry: Position(0) is 100 * 1 + 7.
const std::string At = "restore: log: entry at 107: ";

// Fixes the full report of an undamaged entry, including the line about hd0 that the table test
// below drops. The fixture's interfaces word has 0 in its low half and 5 in its high half, which
// is printed as 0.5.
TEST(RestoreLog, AGoodEntryIsChosen) {
    Memory_Log log;
    const Made_Entry made = Make_Entry({});
    log.Entries.push_back(made.Pages);
    const Scanned scanned = Scan(log);
    EXPECT_EQ(scanned.Chosen, 107u);
    EXPECT_EQ(scanned.Lines,
              (std::vector<std::string>{
                  "restore: log: 1 entry; last at 107 (" + std::to_string(made.Pages.size()) +
                      " pages); all consistent",
                  "restore: log: checkpoint at 107",
                  "restore: hd0 has a checkpoint at 107: kernel tables version 14, interfaces 0.5 "
                  "level 448"}));
}

// Each case makes one entry, harms it in one way and expects one complaint, so an added check in
// the scanner must not fire earlier on these entries. The fixture step acts before the pages exist
// and keeps the counts consistent; the damage step acts on finished pages and leaves other fields
// as they were.
TEST(RestoreLog, DamagedEntriesAndTheirReportLines) {
    struct Case {
        std::string what;
        // For changes that Make_Entry should carry through, such as another version number or no
        // processes.
        std::function<void(Entry_Fixture&)> fixture;
        // For changes that make a page disagree with the rest of the entry.
        std::function<void(Made_Entry&)> damage;
        std::vector<std::string> lines; // the entry's own lines, before the summary
        // True where the tables have a version or interfaces this boot set does not read, as
        // opposed to contents that contradict each other.
        bool unreadable = false;
    };
    const auto word = [](std::size_t page_of_entry, std::size_t index, std::uint32_t value) {
        return [=](Made_Entry& m) { Put_Word(m.Pages[page_of_entry - 1], index, value); };
    };
    const auto none = [](Entry_Fixture&) {};
    const auto untouched = [](Made_Entry&) {};
    // Fixed indexes follow the default fixture: Pages[0] heads the leading batch, Pages[3] is the
    // kernel header and Pages[6] is init's process record. A change to the leading records or
    // derivation pages moves them. The numbers in Made_Entry count from 1, so
    // Pages[m.Storage_Tables - 1] is the storage header and Pages[m.Storage_Tables] the region
    // page after it. Values often sit just past a limit: 2049 derivation records need three pages
    // where two are named, and 341 shared records of three words after four header words pass the
    // 1024 words of a page, while 340 fill it.
    const std::vector<Case> cases{
        {"empty", none, [](Made_Entry& m) { m.Pages.clear(); }, {At + "entry is empty"}},
        {"no kernel tables",
         none,
         [](Made_Entry& m) { m.Pages.erase(m.Pages.begin() + 3, m.Pages.end()); },
         {At + "expected the kernel's tables"}},
        {"a page that is no header",
         none,
         [](Made_Entry& m) { Put_Tag(m.Pages[0], 0x1234); },
         {At + "expected a checkpoint or index header page"}},
        {"817 records in a header",
         none,
         [](Made_Entry& m) { Put_Word(m.Pages[0], 3, 817); },
         {At + "expected a checkpoint or index header page"}},
        {"a batch past the entry",
         none,
         [](Made_Entry& m) { Put_Word(m.Pages[0], 3, 100000); },
         {At + "expected a checkpoint or index header page"}},
        {"kernel tables version 13",
         [](Entry_Fixture& f) { f.Kernel_Version = 13; },
         untouched,
         {At + "kernel tables version 13; this boot set reads version 14",
          "restore: log: it was written by 0.4.0, whose interfaces were a first draft (#1138); "
          "install 0.4.1 again"},
         true},
        {"interfaces 0.4",
         [](Entry_Fixture& f) { f.Interfaces = 4u << 16; },
         untouched,
         {At + "interfaces 0.4 level 448; this boot set has 0.5 level 448"},
         true},
        {"level 449",
         [](Entry_Fixture& f) { f.Level = 449; },
         untouched,
         {At + "interfaces 0.5 level 449; this boot set has 0.5 level 448"},
         true},
        {"other endpoint ids",
         [](Entry_Fixture& f) { f.Endpoint_Check = 1; },
         untouched,
         {At + "interfaces 0.5 level 448 with other endpoint ids; this boot set has 0.5 level 448"},
         true},
        {"derivation pages",
         none,
         [](Made_Entry& m) { Put_Word(m.Pages[3], 9, 2049); },
         {At + "derivation records do not fit their pages"}},
        {"kernel tables past the entry",
         none,
         [](Made_Entry& m) { Put_Word(m.Pages[3], 3, 100000); },
         {At + "kernel tables run past the entry"}},
        {"too many processes",
         none,
         [](Made_Entry& m) { Put_Word(m.Pages[3], 4, 65536); },
         {At + "too many processes"}},
        {"a process record missing",
         none,
         [](Made_Entry& m) { Put_Tag(m.Pages[6], 7); },
         {At + "expected a process record"}},
        {"caps that do not fit",
         none,
         [](Made_Entry& m) { Put_Word(m.Pages[6], 16, 2); },
         {At + "process caps do not fit its pages"}},
        {"kernel tables page count",
         none,
         [](Made_Entry& m) { Put_Word(m.Pages[3], 3, Log::Word(m.Pages[3], 3) + 1); },
         {At + "kernel tables page count is wrong"}},
        {"storage version 7",
         [](Entry_Fixture& f) { f.Storage_Version = 7; },
         untouched,
         {At + "storage tables version 7; this boot set reads version 9"},
         true},
        {"storage version 8 is read",
         [](Entry_Fixture& f) { f.Storage_Version = 8; },
         untouched,
         {}},
        {"no block map",
         none,
         [](Made_Entry& m) { Put_Word_64(m.Pages[m.Storage_Tables - 1], 12, 0); },
         {At + "storage tables name no block map"}},
        {"storage page count odd",
         none,
         [](Made_Entry& m) { Put_Word(m.Pages[m.Storage_Tables - 1], 5, 6); },
         {At + "storage tables page count is wrong"}},
        {"a bad region",
         none,
         [](Made_Entry& m) { Put_Word_64(m.Pages[m.Storage_Tables], 4, 10); },
         {At + "bad storage region"}},
        {"memory version 3",
         [](Entry_Fixture& f) { f.Memory_Version = 3; },
         untouched,
         {At + "memory tables version 3; this boot set reads version 2"},
         true},
        {"memory page count",
         none,
         [](Made_Entry& m) { Put_Word(m.Pages[m.Memory_Tables - 1], 3, 5); },
         {At + "memory tables page count is wrong"}},
        {"a memory process twice",
         none,
         [](Made_Entry& m) { Put_Word(m.Pages[m.Memory_Tables + 1], 4, 1); },
         {At + "memory and kernel tables have different processes"}},
        {"a memory process of no kernel process",
         none,
         [](Made_Entry& m) { Put_Word_64(m.Pages[m.Memory_Tables], 2, 77); },
         {At + "memory and kernel tables have different processes"}},
        {"33 segments",
         none,
         [](Made_Entry& m) { Put_Word(m.Pages[m.Memory_Tables], 6, 33); },
         {At + "bad memory process record"}},
        {"a segment of an unknown region",
         none,
         [](Made_Entry& m) { Put_Word_64(m.Pages[m.Memory_Tables], 14, 2000); },
         {At + "a segment's region is not in the storage tables"}},
        {"an index batch",
         none,
         [](Made_Entry& m) { Put_Tag(m.Pages[0], Log::Index_Header_Tag); },
         {At + "expected a checkpoint header page"}},
        {"a page of an unknown process",
         none,
         [](Made_Entry& m) { m.Pages[m.Memory_Batch - 1][16] = 9; },
         {At + "a page belongs to an unknown process"}},
        {"no batch of memory pages",
         [](Entry_Fixture& f) { f.Processes.clear(); },
         [](Made_Entry& m) {
             // Without processes Make_Entry still writes one header with no records. Removing it
             // puts the memory tables straight after the storage tables.
             m.Pages.erase(m.Pages.begin() + static_cast<std::ptrdiff_t>(m.Memory_Batch - 1));
         },
         {At + "no batch of memory pages"}},
        {"a shared page neither saved nor released",
         none,
         [](Made_Entry& m) { Put_Word(m.Pages[m.Shared - 1], 6, 3); },
         {At + "a shared page is neither saved nor released"}},
        {"a shared header of 341 records",
         none,
         [](Made_Entry& m) { Put_Word(m.Pages[m.Shared - 1], 3, 341); },
         {At + "expected a shared header page"}},
        {"an extra page",
         none,
         [](Made_Entry& m) { m.Pages.push_back(Log_Page{}); },
         {At + "expected a shared header page"}},
        {"an extra page without shared pages",
         [](Entry_Fixture& f) { f.Shared_Kinds.clear(); },
         [](Made_Entry& m) { m.Pages.push_back(Log_Page{}); },
         {At + "page count does not match its headers"}},
        {"a saved shared page missing",
         none,
         [](Made_Entry& m) { m.Pages.pop_back(); },
         {At + "page count does not match its headers"}},
    };
    (void)word;
    for (const Case& c : cases) {
        Entry_Fixture fixture;
        c.fixture(fixture);
        // The order matters: the fixture must be changed before this call, and the damage needs
        // the page numbers it returns.
        Made_Entry made = Make_Entry(fixture);
        c.damage(made);
        Memory_Log log;
        log.Entries.push_back(made.Pages);
        const Scanned scanned = Scan(log);
        std::vector<std::string> expected = c.lines;
        // Counted after the damage, since some cases add or remove pages and the summary gives the
        // count found in the log.
        const std::string pages = std::to_string(made.Pages.size());
        const std::string summary = "restore: log: 1 entry; last at 107 (" + pages +
                                    (made.Pages.size() == 1 ? " page)" : " pages)");
        // No expected lines marks a case that must scan as good; storage version 8 is the one in
        // the table.
        if (c.lines.empty()) {
            expected.push_back(summary + "; all consistent");
            expected.push_back("restore: log: checkpoint at 107");
        } else if (c.unreadable) {
            expected.push_back(summary + "; 1 not readable by this boot set");
        } else {
            expected.push_back(summary + "; 1 inconsistent");
        }
        std::vector<std::string> got = scanned.Lines;
        // Only a chosen entry is expected to give this line, and its text is checked in the test
        // above. The check for empty comes first because back() needs an element.
        if (!got.empty() && got.back().starts_with("restore: hd0 has a checkpoint"))
            got.pop_back();
        EXPECT_EQ(got, expected) << c.what;
        // One entry per log, so a refused one leaves nothing to choose and the result is 0.
        EXPECT_EQ(scanned.Chosen, c.lines.empty() ? 107u : 0u) << c.what;
        EXPECT_EQ(scanned.Unreadable, c.unreadable) << c.what;
    }
}

// The entries lie at 107, 207, 307 and 407. The last is damaged and those before 207 are out of
// bounds, so of 207 and 307 the later one must win.
TEST(RestoreLog, TheLaterGoodEntryFromTheRestorablePositionIsChosen) {
    Memory_Log log;
    for (int i = 0; i < 4; ++i)
        log.Entries.push_back(Make_Entry({}).Pages);
    // Spoils the tag of the entry's first page, which makes the entry inconsistent but not
    // unreadable, so the choice can fall back to an earlier one.
    Put_Tag(log.Entries[3][0], 5); // the last one is damaged
    log.Restorable = Memory_Log::Position(1);
    const Scanned scanned = Scan(log);
    EXPECT_EQ(scanned.Chosen, Memory_Log::Position(2));
    // Index 0 holds the damaged entry's own line, so the summary is at 1. The 30 characters
    // compared stop before the position, which leaves the page count out of the test.
    EXPECT_EQ(scanned.Lines[1].substr(0, 30), "restore: log: 4 entries; last ");
    EXPECT_NE(scanned.Lines[1].find("; 1 inconsistent"), std::string::npos);
    EXPECT_EQ(scanned.Lines[2], "restore: log: entries from 207 can be restored");
    EXPECT_EQ(scanned.Lines[3], "restore: log: checkpoint at 307");
}

// Covers a log without entries, then one whose named last entry does not exist. The same empty log
// is scanned twice, first with Named_Last at 0, which agrees with having no entries.
TEST(RestoreLog, EmptyLogsAndLogsThatNameAnotherLastEntry) {
    Memory_Log empty;
    EXPECT_EQ(Scan(empty).Lines, std::vector<std::string>{"restore: log: 0 entries"});
    empty.Named_Last = 5;
    EXPECT_EQ(Scan(empty).Lines,
              (std::vector<std::string>{"restore: log: 0 entries",
                                        "restore: log: last entry should be 5"}));
    Memory_Log named;
    named.Entries.push_back(Make_Entry({}).Pages);
    named.Named_Last = 999;
    // Beyond the only entry at 107, so even a good entry is not restorable.
    named.Restorable = 555;
    const Scanned scanned = Scan(named);
    EXPECT_EQ(scanned.Chosen, 0u);
    EXPECT_EQ(scanned.Lines[1], "restore: log: last entry should be 999");
    EXPECT_EQ(scanned.Lines[2], "restore: log: no entry can be restored");
}

// An unreadable entry differs from a damaged one: here the good entry at 107 is not chosen,
// because the later one at 207 was written in a version this boot set does not read.
TEST(RestoreLog, AnUnreadableEntryStopsTheChoiceAndAFailedReadRefusesItsEntry) {
    Memory_Log log;
    log.Entries.push_back(Make_Entry({}).Pages);
    Entry_Fixture old;
    old.Kernel_Version = 13;
    log.Entries.push_back(Make_Entry(old).Pages);
    const Scanned scanned = Scan(log);
    EXPECT_EQ(scanned.Chosen, 0u);
    EXPECT_TRUE(scanned.Unreadable);
    Memory_Log failing;
    failing.Entries.push_back(Make_Entry({}).Pages);
    // Page 7 follows three leading pages, the kernel header and two derivation pages. The pages
    // themselves are good, so only the failed read can refuse the entry.
    failing.Failing_Reads.push_back({107, 7}); // init's process record
    EXPECT_EQ(Scan(failing).Chosen, 0u);
}

// With a limit of 0 pages the region refuses any growth, so the complaint about the heap comes
// first in the report.
TEST(RestoreLog, TablesTooBigForTheHeapAreRefused) {
    Memory_Log log;
    log.Entries.push_back(Make_Entry({}).Pages);
    EXPECT_EQ(Scan(log, 0).Lines[0], At + "no room in the heap for its tables of processes");
}

// Calls Read_Tables directly, without a scan, and compares the places it finds with those noted
// while the entry was made. For the default fixture these are kernel tables at 4, storage tables
// at 12, the memory batch at 17 and memory tables at 21.
TEST(RestoreLog, ReadTablesFindsEachPart) {
    Memory_Log log;
    const Made_Entry made = Make_Entry({});
    log.Entries.push_back(made.Pages);
    Fixed_Heap_Region region(4);
    Log::Heap heap(region);
    Restore::Console::Writer console;
    Log::Scanner scanner(log, heap, console);
    Log::Tables tables;
    // An assertion that ends the test, since the places in tables mean nothing after an error.
    ASSERT_EQ(scanner.Read_Tables(107, tables), Log::Table_Error::NONE);
    EXPECT_EQ(tables.Kernel_Tables, made.Kernel_Tables);
    EXPECT_EQ(tables.Storage_Tables, made.Storage_Tables);
    EXPECT_EQ(tables.Memory_Batches.First, made.Memory_Batch);
    EXPECT_EQ(tables.Memory_Tables, made.Memory_Tables);
    // The leading batch covers pages 1 to 3 and its end is exclusive, so it equals the page of the
    // kernel tables.
    EXPECT_EQ(tables.Leading_Batches.Past_Last, made.Kernel_Tables);
}

} // namespace
} // namespace Restore_Tests
