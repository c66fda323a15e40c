// The restore of a checkpoint over log fixtures and a model of the kernel and the storage and
// memory sides: what each is handed and in which order, later entries' pages over earlier ones,
// the invocation buffers' pages last, no saved page dropped past 4096 records of a batch, and
// each refusal's line.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

#include "programs/restore/checkpoint_restore.hpp"
#include "programs/restore/tests/log_fixtures.hpp"
#include "programs/restore/tests/memory_media.hpp"

namespace Restore_Tests {
namespace {

namespace Restoring = Restore::Checkpoint_Restore;
namespace Log = Restore::Log;
using Restoring::Cap;

// Lower case, without a prefix or leading zeros; the expected calls in the tests are spelled the
// same way. 24 bytes hold the 16 digits of the largest value and the end mark.
std::string Hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
    return text;
}

std::uint32_t Page_Word(const Log::Page& page, std::size_t index) {
    return Log::Word(page, index);
}

// The kernel and the storage and memory sides, as restore sees them: every call is recorded,
// and what mem was given is kept as mem would keep it.
class Model_Kernel final : public Restoring::Restore_Caps {
  public:
    // One text for each recorded call, in the order they came, so a test can compare the whole
    // sequence. Pages, shared pages and region lookups are not in it; pages are kept in the maps
    // below.
    std::vector<std::string> Calls;
    std::set<std::string> Refused;            // processes the kernel refuses, by name
    std::set<std::uint32_t> Refused_Segments; // first pages mem refuses
    // Process ids whose Resume is refused; the call is still recorded.
    std::set<std::uint64_t> Refused_Resumes;
    bool Regions_Unknown = false;
    // mem's pages: (number, page) -> (mark, the number of times it was given).
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> Pages;
    // Counts each handing over, repeats included, so it can be larger than the number of different
    // pages in Pages.
    std::map<std::uint32_t, std::uint32_t> Given; // pages given per memory process
    std::map<std::uint64_t, std::uint8_t> Shared;
    int Page_Calls = 0;
    std::vector<std::uint32_t> Page_Order; // the pages given, in order

    bool Restore_Region(std::uint32_t word_0, std::uint64_t first, std::uint64_t last,
                        std::uint32_t word_1) override {
        // Remembered so that Find_Region can answer only for regions that were restored before.
        regions_.insert({first, last});
        Calls.push_back("region " + std::to_string(word_0) + " " + std::to_string(first) + ".." +
                        std::to_string(last) + " " + std::to_string(word_1));
        return true;
    }
    // Only page 1 is recorded with its tag; for the later ones the number is enough to check the
    // order.
    bool Take_Table_Page(std::uint32_t number, const Log::Page& page) override {
        Calls.push_back("table page " + std::to_string(number) +
                        (number == 1 ? " " + Hex(Log::Tag_Of(page)) : ""));
        return true;
    }
    // Both ends have to match a restored region. 77 stands for any cap that is not 0; what matters
    // to the model is only whether a region was found.
    Cap Find_Region(std::uint64_t first, std::uint64_t last) override {
        return !Regions_Unknown && regions_.count({first, last}) ? 77 : 0;
    }
    void Release(Cap) override {}
    // The first byte of each of the first two pages is recorded to show that they arrive in order.
    // The span must therefore hold at least two pages, as the fixture's 1500 records do.
    bool Restore_Derivations(std::uint32_t count, std::span<const std::uint8_t> pages) override {
        Calls.push_back("derivations " + std::to_string(count) + " in " +
                        std::to_string(pages.size() / 4096) + " pages, " + Hex(pages[0]) + " " +
                        Hex(pages[4096]));
        return true;
    }
    bool Restore_Process(std::uint64_t value, std::span<const std::uint8_t> pages,
                         Cap& process) override {
        // The name is 16 bytes at offset 16 of the first page, padded with spaces. It is cut at
        // the first space; without one, find gives npos and substr keeps the whole name.
        const std::string name(reinterpret_cast<const char*>(pages.data()) + 16, 16);
        const std::string trimmed = name.substr(0, name.find(' '));
        // Recorded before the refusal is looked up, so a refused process is in Calls too.
        Calls.push_back("process " + trimmed + " " + Hex(value) + " " +
                        std::to_string(pages.size() / 4096) + " pages");
        if (Refused.count(trimmed))
            return false;
        // Caps are given out from 100 in the order of the processes, which is how "memory process
        // 2 of 101" shows that the second one got its own cap. A refused process takes no number.
        process = next_process_++;
        return true;
    }
    bool Restore_Interrupt(std::uint32_t a, std::uint64_t value, std::uint32_t b) override {
        Calls.push_back("interrupt " + std::to_string(a) + " " + Hex(value) + " " +
                        std::to_string(b));
        return true;
    }
    bool Resume(std::uint64_t id) override {
        Calls.push_back("resume " + Hex(id));
        return Refused_Resumes.count(id) == 0;
    }
    bool Restore_Memory_Process(Cap process, std::uint32_t number, std::uint32_t) override {
        Calls.push_back("memory process " + std::to_string(number) + " of " +
                        std::to_string(process));
        return true;
    }
    // Words 0 and 1 are written as the first and last page. "region" is added only when a cap came
    // with the segment, so the tests can tell the two kinds apart.
    bool Restore_Segment(std::uint32_t number, const Restoring::Segment& segment,
                         Cap region) override {
        Calls.push_back("segment " + std::to_string(number) + " " + Hex(segment.Words[0]) + ".." +
                        Hex(segment.Words[1]) + (region != 0 ? " region" : ""));
        return Refused_Segments.count(segment.Words[0]) == 0;
    }
    bool Restore_Page(std::uint32_t number, std::uint32_t page, const Log::Page& data) override {
        ++Page_Calls;
        // The data page says which page of which process it holds.
        EXPECT_EQ(Page_Word(data, 0), page);
        // A page given again replaces the earlier mark, so the map ends with the copy that was
        // handed over last. Word 2 of the data carries the entry's mark.
        Pages[{number, page}] = Page_Word(data, 2);
        ++Given[number];
        Page_Order.push_back(page);
        return true;
    }
    bool Count_Pages(std::uint32_t number, std::uint32_t pages) override {
        Calls.push_back("count " + std::to_string(number) + " " + std::to_string(pages));
        // Holds only if the number told equals the pages really handed over, repeats counted each
        // time; a page lost on the way makes the restore fail.
        return Given[number] == pages;
    }
    bool Restore_Shared_Page(std::uint64_t id, const Log::Page& data) override {
        // Keeps one byte of the page, enough to tell which shared page's data came with which id.
        Shared[id] = data[100];
        return true;
    }

  private:
    std::set<std::pair<std::uint64_t, std::uint64_t>> regions_;
    Cap next_process_ = 100;
};

// Restorer is given the log, heap, kernel and console declared above it, so it stays last: members
// are built in this order and destroyed in the reverse one.
struct Restore_Run {
    Memory_Log Log;
    Fixed_Heap_Region Region{512};
    Log::Heap Heap{Region};
    Model_Kernel Kernel;
    Recording_Sink Sink;
    Restore::Console::Writer Console;
    Restoring::Restorer Restorer{Log, Heap, Kernel, Console};

    Restore_Run() { Console.Open(Sink); }
    // Takes the entry's index in Log.Entries and turns it into the position in the log that the
    // Restorer works with.
    bool Restore(std::size_t entry) {
        return Restorer.Restore_Processes(Memory_Log::Position(entry));
    }
    // The whole text has to match, not just its beginning.
    bool Has(const std::string& call) const {
        return std::find(Kernel.Calls.begin(), Kernel.Calls.end(), call) != Kernel.Calls.end();
    }
};

TEST(CheckpointRestore, AnEntryIsHandedOverInOrder) {
    Restore_Run run;
    run.Log.Entries.push_back(Make_Entry(Entry_Fixture{}).Pages);
    ASSERT_TRUE(run.Restore(0)) << run.Sink.Text();
    // The list fixes what depends on what: regions come before the segments that name them,
    // processes before the memory processes that take their caps, and the counts after the
    // segments. The interrupt comes last, and no resume is among the calls.
    EXPECT_EQ(run.Kernel.Calls, (std::vector<std::string>{
                                    "region 3 1000..1999 4",
                                    "table page 1 4b5441424c455331",
                                    "table page 2",
                                    "table page 3",
                                    "table page 4",
                                    "table page 5",
                                    "table page 6",
                                    "table page 7",
                                    "table page 8",
                                    "derivations 1500 in 2 pages, d0 d1",
                                    "process init abcd00001234 2 pages",
                                    "process console abcd00001234 3 pages",
                                    "memory process 1 of 100",
                                    "segment 1 10..1f region",
                                    "segment 1 20..2f",
                                    "memory process 2 of 101",
                                    "segment 2 10..1f region",
                                    "segment 2 20..2f",
                                    "count 1 2",
                                    "count 2 1",
                                    "interrupt 33 99 7",
                                }));
    // Three pages in two memory processes: two of init's and one of the console's, as the two
    // count calls say.
    EXPECT_EQ(run.Kernel.Pages.size(), 3u);
    EXPECT_EQ(run.Kernel.Pages.count({1, 0x10}), 1u);
    EXPECT_EQ(run.Kernel.Pages.count({2, 0x20}), 1u);
    // The saved shared pages, the released one left out.
    EXPECT_EQ(run.Kernel.Shared,
              (std::map<std::uint64_t, std::uint8_t>{{0x5000, 0x50}, {0x5002, 0x51}}));
    EXPECT_EQ(run.Sink.Lines(),
              (std::vector<std::string>{"restore: regions: 1",
                                        "restore: processes: 2; pages: 3; shared pages: 2; "
                                        "buffer pages: 0; interrupts: 1"}));
    ASSERT_EQ(run.Restorer.Processes().size(), 2u);
    EXPECT_EQ(run.Restorer.Processes()[1].Name_Text(), "console");
    EXPECT_EQ(run.Restorer.Processes()[1].Id, 0x1111'0000'0002ull);

    // Resuming is a separate step for the caller, after the whole restore has held; the processes
    // are resumed in the order they were restored.
    run.Restorer.Resume_Processes();
    EXPECT_EQ(run.Kernel.Calls.end()[-2], "resume 111100000001");
    EXPECT_EQ(run.Kernel.Calls.back(), "resume 111100000002");
}

TEST(CheckpointRestore, LaterEntriesWinAndTheBufferPagesComeLast) {
    Restore_Run run;
    Entry_Fixture first;
    first.Mark = 1;
    first.Processes[0].Pages = {{1, 0x10}, {1, 0x11}, {1, 0x12}};
    // Copying first into second after this line makes the two entries differ only in what is set
    // below, and Mark tells whose copy of a page arrived.
    Entry_Fixture second = first;
    second.Mark = 2;
    second.Processes[0].Pages = {{1, 0x10}, {1, 0x12}};
    // The console saved nothing in the second entry, so its page 0x20 can only come from the first
    // and must still be there with mark 1.
    second.Processes[1].Pages = {};
    // Init's saved invocation record sends a buffer over pages 0x11 and 0x12.
    second.Processes[0].Buffer_Address = 0x11'F00;
    // The buffer runs from 0x11F00 to 0x120FF, so it crosses a page border and touches pages 0x11
    // and 0x12. The newest copy of 0x11 is in the first entry and that of 0x12 in the second.
    second.Processes[0].Buffer_Length = 0x200;
    run.Log.Entries = {Make_Entry(first).Pages, Make_Entry(second).Pages};
    ASSERT_TRUE(run.Restore(1)) << run.Sink.Text();
    using Key = std::pair<std::uint32_t, std::uint32_t>;
    // Page 0x10 is in both entries and ends with mark 2. Page 0x11 was saved only in the first, so
    // its mark 1 is the latest there is.
    EXPECT_EQ(run.Kernel.Pages,
              (std::map<Key, std::uint32_t>{
                  {{1, 0x10}, 2}, {{1, 0x11}, 1}, {{1, 0x12}, 2}, {{2, 0x20}, 1}}));
    // The buffer pages are handed over once each, at the end, in their latest copy.
    ASSERT_GE(run.Kernel.Page_Order.size(), 2u);
    EXPECT_EQ(
        std::vector<std::uint32_t>(run.Kernel.Page_Order.end() - 2, run.Kernel.Page_Order.end()),
        (std::vector<std::uint32_t>{0x11, 0x12}));
    // Page 0x11 is held back from the ordinary pass and not given twice.
    EXPECT_EQ(std::count(run.Kernel.Page_Order.begin(), run.Kernel.Page_Order.end(), 0x11), 1);
    // Init's four are page 0x10 from both entries, then the buffer pages 0x11 and 0x12 once each.
    // With the console's one page that makes the 3 pages and 2 buffer pages of the last line.
    EXPECT_TRUE(run.Has("count 1 4")) << run.Sink.Text();
    EXPECT_EQ(run.Sink.Lines().back(),
              "restore: processes: 2; pages: 3; shared pages: 2; buffer pages: 2; interrupts: 1");
}

// A batch of more records than one window holds: every record is handed on, in windows.
class Window_Counter final : public Restoring::Page_Receiver {
  public:
    // The size of each window in turn; Pages joins their records into one list.
    std::vector<std::size_t> Windows;
    std::vector<Restoring::Saved_Page> Pages;
    bool Found(std::span<const Restoring::Saved_Page> window) override {
        Windows.push_back(window.size());
        // The records are copied because the span belongs to the reader and may not hold after the
        // call.
        Pages.insert(Pages.end(), window.begin(), window.end());
        return true;
    }
};

TEST(CheckpointRestore, NoSavedPageIsDroppedPast4096Records) {
    Entry_Fixture fixture;
    // Init's usual pages give way to 5000 consecutive ones; the console keeps its one, so the
    // batch has 5001 records.
    fixture.Processes[0].Pages.clear();
    for (std::uint32_t page = 0; page < 5000; ++page)
        fixture.Processes[0].Pages.push_back({1, 0x1000 + page});
    const Made_Entry made = Make_Entry(fixture);

    Memory_Log log;
    log.Entries.push_back(made.Pages);
    Window_Counter counter;
    Log::Page buffer{};
    const Log::Pages batches{made.Memory_Batch, made.Memory_Tables};
    ASSERT_TRUE(Restoring::Read_Cap_Pages(log, Memory_Log::Position(0), batches, buffer, counter));
    // The first window is full with 4096 records and the second holds the other 905.
    EXPECT_EQ(counter.Windows, (std::vector<std::size_t>{4096, 5001 - 4096}));
    ASSERT_EQ(counter.Pages.size(), 5001u);
    // The record is well past the first window's end, so its page number shows that the second
    // window continues where the first stopped.
    EXPECT_EQ(counter.Pages[4999].Page, 0x1000u + 4999);
    // Record 5000 (the console's) lies in the page after the 7 header pages and 5000 data pages.
    EXPECT_EQ(counter.Pages[5000].Data, made.Memory_Batch + 7 + 5000);

    Restore_Run run;
    run.Log.Entries.push_back(made.Pages);
    ASSERT_TRUE(run.Restore(0)) << run.Sink.Text();
    // The same entry through the whole Restorer: the number of pages handed over and the number
    // told to mem must both pass 4096.
    EXPECT_EQ(run.Kernel.Given[1], 5000u);
    EXPECT_TRUE(run.Has("count 1 5000"));
    EXPECT_EQ(run.Sink.Lines().back(), "restore: processes: 2; pages: 5001; shared pages: 2; "
                                       "buffer pages: 0; interrupts: 1");
}

TEST(CheckpointRestore, EachRefusalStopsTheRestoreWithItsLine) {
    struct Case {
        std::string What;
        std::function<void(Entry_Fixture&, Restore_Run&)> Setup;
        std::string Line;
    };
    // A page of caps holds 1428 / 7 = 204, so cap 1429 needs an eighth page. The last case ends in
    // the same line as a refusal by mem, although it is the lookup of the region that finds
    // nothing.
    const std::vector<Case> cases{
        {"a process of 1429 caps",
         [](Entry_Fixture& f, Restore_Run&) { f.Processes[1].Caps = 1429; },
         "restore: console: 1429 caps in 8 pages; restore reads at most 1428, in 7 pages"},
        {"the kernel refuses a process",
         [](Entry_Fixture&, Restore_Run& r) { r.Kernel.Refused = {"console"}; },
         "restore: console: the kernel cannot restore it"},
        {"mem refuses a segment",
         [](Entry_Fixture&, Restore_Run& r) { r.Kernel.Refused_Segments = {0x20}; },
         "restore: init: mem refused its segment of pages 00000020 .. 0000002F"},
        {"a segment's region the store does not have",
         [](Entry_Fixture&, Restore_Run& r) { r.Kernel.Regions_Unknown = true; },
         "restore: init: mem refused its segment of pages 00000010 .. 0000001F"},
    };
    for (const Case& c : cases) {
        Restore_Run run;
        Entry_Fixture fixture;
        // The setup comes before Make_Entry, since changes to the fixture afterwards would not
        // reach the entry.
        c.Setup(fixture, run);
        run.Log.Entries.push_back(Make_Entry(fixture).Pages);
        EXPECT_FALSE(run.Restore(0)) << c.What;
        ASSERT_FALSE(run.Sink.Lines().empty()) << c.What;
        EXPECT_EQ(run.Sink.Lines().back(), c.Line) << c.What;
    }

    // A cap page that cannot be read is met first where the kernel's table pages are handed to
    // the storage side.
    Restore_Run run;
    const Made_Entry made = Make_Entry(Entry_Fixture{});
    run.Log.Entries.push_back(made.Pages);
    // After the kernel tables' page: two derivation pages, init's record and cap page.
    const std::uint64_t console_record = made.Kernel_Tables + 2 + 2 + 1;
    // The console's record is followed by its two cap pages, so adding 2 makes the second of them
    // fail. Init's pages stay readable.
    run.Log.Failing_Reads.push_back({Memory_Log::Position(0), console_record + 2});
    EXPECT_FALSE(run.Restore(0));
    EXPECT_EQ(run.Sink.Lines().back(), "restore: cannot read the kernel's tables");
    // Init could be read in full and is still not handed over: the table pages go to the storage
    // side before the first process is restored.
    EXPECT_FALSE(run.Has("process init abcd00001234 2 pages"));

    // A saved page that cannot be read (init's page 0x11, the second after the batch's header
    // page) stops the restore, and is not handed over.
    Restore_Run unreadable;
    unreadable.Log.Entries.push_back(made.Pages);
    // The batch begins with one header page, then come the data of 0x10 at 1 and of 0x11 at 2.
    unreadable.Log.Failing_Reads.push_back({Memory_Log::Position(0), made.Memory_Batch + 2});
    EXPECT_FALSE(unreadable.Restore(0));
    EXPECT_EQ(unreadable.Sink.Lines().back(), "restore: cannot read the pages of an entry");
    EXPECT_EQ(unreadable.Kernel.Pages.count({1, 0x11}), 0u);
    // The restore stops before mem is asked to confirm the count, so a partly filled process is
    // not reported as whole.
    EXPECT_FALSE(unreadable.Has("count 1 2"));
}

TEST(CheckpointRestore, NoDerivationRecordsSendNothingOnTheirCap) {
    Restore_Run run;
    Entry_Fixture fixture;
    // With no records there is no page to send either, and the model's Restore_Derivations must
    // not be called, not even with a count of 0.
    fixture.Derivation_Records = 0;
    run.Log.Entries.push_back(Make_Entry(fixture).Pages);
    ASSERT_TRUE(run.Restore(0)) << run.Sink.Text();
    // rfind from position 0 gives 0 only when the call begins with the word, so other calls do not
    // trip the check.
    for (const std::string& call : run.Kernel.Calls)
        EXPECT_NE(call.rfind("derivations", 0), 0u) << call;
}

TEST(CheckpointRestore, AFailedResumeLeavesTheOthersResumed) {
    Restore_Run run;
    run.Log.Entries.push_back(Make_Entry(Entry_Fixture{}).Pages);
    ASSERT_TRUE(run.Restore(0));
    // Set after the restore has held, so the refusal meets only the resume of init, the first of
    // the two.
    run.Kernel.Refused_Resumes = {0x1111'0000'0001ull};
    run.Restorer.Resume_Processes();
    // The second process is resumed although the first was refused. The refusal's line stays the
    // last one, as a resume that works prints nothing.
    EXPECT_EQ(run.Kernel.Calls.back(), "resume 111100000002");
    EXPECT_EQ(run.Sink.Lines().back(), "restore: the kernel cannot resume a process");
}

} // namespace
} // namespace Restore_Tests
