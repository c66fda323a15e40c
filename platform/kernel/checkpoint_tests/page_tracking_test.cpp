// Write tracking in checkpoints: a checkpoint taken against the one before it reads only the
// pages written since (by the program, by the host kernel's copy into a receive buffer, in heap
// grown after the start), a checkpoint that fails keeps what was written for the next one, and
// the entry read back from the log, completed from the one before, holds every page as the
// program last wrote it. And the resident-page budget built on it: after a checkpoint on the
// disk clean pages beyond the budget go to a swap file and come back intact when touched, by
// the program or by the host's copy of a buffer, and a checkpoint with pages out saves them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/kernel/checkpoint_log_file.hpp"
#include "platform/kernel/checkpoint_tables.hpp"
#include "platform/kernel/checkpoint_tests/log_file_pages.hpp"
#include "platform/kernel/host_kernel.hpp"
#include "platform/servers/disk_formats/checkpoint_log.hpp"

namespace {

namespace HK = Vorn::Host_Kernel;
namespace T = Vorn::Host_Kernel::Checkpoint_Tables;
namespace Log_Format = Vorn::Platform::Checkpoint_Log;
using Vorn::Invocation::Word;

constexpr std::uint64_t Log_Bytes = 64ull << 20;
constexpr Word Static_Pages = 512;

class Entry_Pages final : public T::Page_Source {
  public:
    Entry_Pages(Log_Format::Log& log, std::uint64_t entry) : log_(log), entry_(entry) {}
    std::uint64_t Pages() override { return log_.Entry_Pages(entry_).value_or(0); }
    bool Get(std::uint64_t page, std::span<std::uint8_t, T::Page_Size> into) override {
        return log_.Read_Page(entry_, page, into);
    }

  private:
    Log_Format::Log& log_;
    std::uint64_t entry_;
};

// The probe's memory as the log's last entry has it, completed from the entries before it:
// page number to its first word (pages it does not hold are zeros).
std::map<Word, Word> Last_Saved_Memory(const std::string& path, const std::string& name) {
    std::map<Word, Word> first_words;
    std::uint64_t id = 0;
    {
        Vorn::Checkpoint_Tests::Log_File_Pages device(path, Log_Bytes);
        Log_Format::Log log(device);
        if (log.Open() != Log_Format::Log_State::VALID)
            return first_words;
        Entry_Pages source(log, log.Last_Entry());
        id = T::Entry_Id(source).value_or(0);
    }
    HK::Checkpoint_Log_File file(path, 0, Log_Bytes);
    std::uint64_t position = 0;
    std::string why;
    const auto system = file.Read(id, position, why);
    EXPECT_TRUE(system) << why;
    if (!system)
        return first_words;
    for (const T::Saved_Process& p : system->processes) {
        if (p.name != name)
            continue;
        for (std::size_t i = 0; i < p.memory.pages.size(); ++i) {
            Word w = 0;
            std::memcpy(&w, p.memory.bytes.data() + i * T::Page_Size, sizeof w);
            first_words[p.memory.pages[i]] = w;
        }
    }
    return first_words;
}

Word Saved_Word(const std::map<Word, Word>& memory, Word page) {
    const auto found = memory.find(page);
    return found != memory.end() ? found->second : 0;
}

struct Probe_Run : ::testing::Test {
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("vorn-page-tracking-" + std::to_string(getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        log = (dir / "log.img").string();
        const int fd = open(log.c_str(), O_CREAT | O_RDWR, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, static_cast<off_t>(Log_Bytes)), 0);
        close(fd);
        kernel.Set_Checkpoint_Log(log, 0, Log_Bytes);
        kernel.Set_Program_Store((dir / "programs").string());
        HK::Process_Options options;
        options.Name = "probe";
        options.Executable = TRACKING_PROBE;
        std::string error;
        const HK::Process_Id id = kernel.Create_Process(options, error);
        ASSERT_NE(id, 0u) << error;
        probe = kernel.Launch_Cap(id);
        const auto where = Call({2});
        ASSERT_TRUE(where && where->Words.size() >= 2);
        statics = where->Words[0];
        landing = where->Words[1];
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::optional<HK::Received> Call(std::vector<Word> words,
                                     std::vector<std::uint8_t> bytes = {}) {
        HK::Message m;
        m.Words = std::move(words);
        m.Has_Buffer = !bytes.empty();
        m.Buffer = std::move(bytes);
        auto r = kernel.Call_And_Wait(probe, m, 5000);
        EXPECT_TRUE(r && !r->Is_Error);
        return r;
    }
    void Write_Static(Word page, Word value) { Call({1, page, value}); }
    std::uint64_t Checkpoint() {
        std::string error;
        const std::uint64_t entry = kernel.Checkpoint(error);
        EXPECT_NE(entry, 0u) << error;
        return entry;
    }

    std::filesystem::path dir;
    std::string log;
    HK::Kernel kernel;
    HK::Host_Cap probe = 0;
    Word statics = 0, landing = 0;
};

TEST_F(Probe_Run, ACheckpointReadsThePagesWrittenSinceTheLastOneOnTheDiskAndNoOthers) {
    Write_Static(0, 0xA0);
    Checkpoint();
    const HK::Kernel::Checkpoint_Reading whole = kernel.Last_Checkpoint_Reading();
    EXPECT_GE(whole.Read, Static_Pages) << "the first checkpoint reads everything";

    // Written after it: a static page by the program, the landing page by the host kernel's
    // copy of a call's buffer, and heap the program grows now.
    Write_Static(1, 0xB1);
    std::vector<std::uint8_t> bytes(4096, 0);
    const Word landed = 0xC2C2C2C2;
    std::memcpy(bytes.data(), &landed, sizeof landed);
    Call({0}, bytes);
    const auto grown = Call({3, 1, 0xD3});
    ASSERT_TRUE(grown && !grown->Words.empty() && grown->Words[0] != 0);
    const Word heap = grown->Words[0];

    // A checkpoint that does not reach the disk (its log cannot be opened) still looks, and
    // protects what it found again: those writes must reach the next one.
    kernel.Set_Checkpoint_Log((dir / "missing" / "log.img").string(), 0, Log_Bytes);
    std::string error;
    EXPECT_EQ(kernel.Checkpoint(error), 0u);
    kernel.Set_Checkpoint_Log(log, 0, Log_Bytes);
    Write_Static(2, 0xE4);
    Checkpoint();
    const HK::Kernel::Checkpoint_Reading tracked = kernel.Last_Checkpoint_Reading();
    // Three static pages, the landing page, 256 heap pages and what the C library and the
    // stack touched: far fewer than the probe holds.
    EXPECT_GE(tracked.Read, 256u + 4);
    EXPECT_LT(tracked.Read, 256u + 64);
    EXPECT_GE(tracked.Unwritten, Static_Pages - 3);

    const std::map<Word, Word> saved = Last_Saved_Memory(log, "probe");
    const struct {
        const char* what;
        Word page, expected;
    } pages[] = {
        {"static page 0, unchanged since the first checkpoint", statics, 0xA0},
        {"static page 1, written before the failed checkpoint", statics + 1, 0xB1},
        {"static page 2, written after it", statics + 2, 0xE4},
        {"static page 3, never written again", statics + 3, 4},
        {"the last static page", statics + Static_Pages - 1, Static_Pages},
        {"the landing page, written by the host kernel", landing, landed},
        {"a grown heap page", heap + 1, 0xD3},
        {"the last grown heap page", heap + 255, 0xD3},
    };
    for (const auto& p : pages)
        EXPECT_EQ(Saved_Word(saved, p.page), p.expected) << p.what;

    // Nothing written: nothing of the probe's pages but its stack's is read again.
    Checkpoint();
    EXPECT_LT(kernel.Last_Checkpoint_Reading().Read, 64u);
    const std::map<Word, Word> again = Last_Saved_Memory(log, "probe");
    for (const auto& p : pages)
        EXPECT_EQ(Saved_Word(again, p.page), p.expected) << p.what << ", a checkpoint later";
}

// Pages a mapping lost do not come back: the probe's own mapping, saved full, is unmapped and
// mapped again fresh; the next checkpoint saves its pages as zeros, and the one after (the
// mapping tracked by then) still does.
TEST_F(Probe_Run, PagesOfAMappingMadeAgainAreZerosInTheNextCheckpoint) {
    const auto made = Call({5, 16, 0xF5});
    ASSERT_TRUE(made && !made->Words.empty() && made->Words[0] != 0);
    const Word first = made->Words[0];
    Checkpoint();
    EXPECT_EQ(Saved_Word(Last_Saved_Memory(log, "probe"), first + 3), 0xF5u);
    const auto again = Call({6});
    ASSERT_TRUE(again && !again->Words.empty() && again->Words[0] == 1);
    Checkpoint();
    const std::map<Word, Word> saved = Last_Saved_Memory(log, "probe");
    for (Word page = first; page < first + 16; ++page)
        EXPECT_EQ(Saved_Word(saved, page), 0u) << "page " << page - first << " of the mapping";
    Write_Static(9, 0x99);
    Checkpoint();
    const std::map<Word, Word> later = Last_Saved_Memory(log, "probe");
    EXPECT_EQ(Saved_Word(later, first + 3), 0u);
    EXPECT_EQ(Saved_Word(later, statics + 9), 0x99u);
}

TEST_F(Probe_Run, PagesBeyondTheBudgetGoOutAfterACheckpointOnTheDiskAndComeBackIntact) {
    const std::string swap = (dir / "swap.img").string();
    constexpr std::uint64_t Swap_First = 1 << 20, Swap_Bytes = 16 << 20;
    {
        const int fd = open(swap.c_str(), O_CREAT | O_RDWR, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, static_cast<off_t>(Swap_First + Swap_Bytes)), 0);
        close(fd);
    }
    std::string why;
    if (!kernel.Set_Resident_Budget(swap, Swap_First, Swap_Bytes, 64, why))
        GTEST_SKIP() << why;
    const auto grown = Call({3, 2, 0xD3});
    ASSERT_TRUE(grown && !grown->Words.empty() && grown->Words[0] != 0);
    const Word heap = grown->Words[0];
    Write_Static(5, 0x55);
    std::vector<std::uint8_t> bytes(4096, 0xA1);
    Call({0}, bytes);
    EXPECT_EQ(kernel.Paging().Out, 0u) << "nothing goes out before a checkpoint is on the disk";
    Checkpoint();
    const HK::Kernel::Paging_Counts out = kernel.Paging();
    // The static pages and the grown heap, all but the budget's worth.
    EXPECT_GE(out.Out, 2 * Static_Pages);
    EXPECT_EQ(out.Dropped, out.Out);
    EXPECT_EQ(out.In, 0u);

    // The host's copy of a call's buffer into a page that is out: it comes in for the copy.
    const Word landed = 0xC2C2C2C2;
    std::memcpy(bytes.data(), &landed, sizeof landed);
    Call({0}, bytes);
    // A checkpoint while pages are out reads only what was written (never a page that is out,
    // which the kernel itself would have to bring in) and keeps the rest.
    Write_Static(7, 0x77);
    Checkpoint();
    EXPECT_LT(kernel.Last_Checkpoint_Reading().Read, 64u);
    const std::map<Word, Word> saved = Last_Saved_Memory(log, "probe");
    const struct {
        const char* what;
        Word page, expected;
    } pages[] = {
        {"a static page written before the first checkpoint", statics + 5, 0x55},
        {"a static page written after it", statics + 7, 0x77},
        {"a static page never written again", statics + 100, 101},
        {"the landing page", landing, landed},
        {"a grown heap page", heap + 1, 0xD3},
    };
    for (const auto& p : pages)
        EXPECT_EQ(Saved_Word(saved, p.page), p.expected) << p.what;

    // The program touches every page it wrote: each comes back as it was.
    const auto wrong = Call({4});
    ASSERT_TRUE(wrong && !wrong->Words.empty());
    EXPECT_EQ(wrong->Words[0], 0u);
    const HK::Kernel::Paging_Counts back = kernel.Paging();
    EXPECT_GE(back.In, 2 * Static_Pages - 64);
    EXPECT_LE(back.Dropped, out.Out - (2 * Static_Pages - 64));
}

// A restored process write-protects its pages as soon as they are back: the first checkpoint
// after the restore reads only what the restored processes wrote since.
TEST(Page_Tracking, ARestoredProcessIsTrackedFromItsRestore) {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("vorn-page-tracking-restored-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const auto run = [&](const std::string& arguments) {
        std::string out;
        FILE* pipe =
            popen((std::string(CHECKPOINT_CYCLE) + " " + arguments + " 2>&1").c_str(), "r");
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            out.append(buffer, n);
        EXPECT_EQ(pclose(pipe), 0) << out;
        return out;
    };
    run("save " + dir.string() + " " + CHECKPOINT_COUNTER);
    const std::string restored = run("restore " + dir.string() + " then-checkpoint");
    unsigned read = 0, unwritten = 0;
    const auto at = restored.find("the checkpoint after the restore read ");
    ASSERT_NE(at, std::string::npos) << restored;
    ASSERT_EQ(std::sscanf(restored.c_str() + at,
                          "the checkpoint after the restore read %u pages and knew %u unwritten",
                          &read, &unwritten),
              2);
    // The counters' static data, heap and stacks hold some hundred pages; after the restore
    // they count, answer and derive a few times.
    EXPECT_GT(unwritten, 2 * read) << restored;
    std::filesystem::remove_all(dir);
}

} // namespace
