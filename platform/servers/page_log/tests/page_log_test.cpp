// The page-log module over hd0's log partition: entries written through its writer are read back
// through its log reader, by restore's own scan too; a new system's entries are not restorable;
// the log is still there for the next run; damage is refused.
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "install-media/tests/disk_tools.hpp"
#include "library/interfaces/modules/block_device.hpp"
#include "library/interfaces/modules/disk.hpp"
#include "library/interfaces/modules/page_log.hpp"
#include "library/interfaces/modules/page_log_interface_1.hpp"
#include "library/interfaces/modules/page_log_interface_2.hpp"
#include "library/interfaces/modules/page_log_interface_3.hpp"
#include "library/interfaces/modules/page_log_interface_4.hpp"
#include "library/interfaces/modules/page_log_interface_5.hpp"
#include "library/interfaces/modules/partition_setup.hpp"
#include "platform/machine/disk_layout.hpp"
#include "platform/servers/boot_module/tests/module_host.hpp"
#include "programs/restore/log.hpp"
#include "programs/restore/tests/log_fixtures.hpp"
#include "programs/restore/tests/memory_media.hpp"

namespace {

using Install_Media_Tests::Scratch_Directory;
using Vorn::Platform::Module_Tests::Host_Cap;
using Vorn::Platform::Module_Tests::Module_Host;
using Vorn::Platform::Module_Tests::Received;
using Vorn::Platform::Module_Tests::Word;
namespace M = Vorn::Interfaces::Modules;
namespace Layout = Vorn::Machine::Disk_Layout;

// Runs the page-log module on a disk image and drives it through its interfaces' method caps. A
// test first calls Log_Partition for a block device over the log partition, then Start_Page_Log
// for the module's caps, and hands the device to Devices[0]; entries can be written once that is
// done. Write_Entry fills the log, and Module_Reader puts restore's own scanner on top of the same
// reader caps. Tests of a later run or of damage keep the folder with hd0.img and start new
// modules over it, so what those answer has to come from the image.
class PageLogModule : public Module_Host {
  protected:
    // The variable belongs to the whole test process; left set, it would point later tests at this
    // test's folder.
    ~PageLogModule() override { unsetenv("VORN_MACHINE"); }

    // ata over a new hd0, and a partition server over its log partition.
    Host_Cap Log_Partition(const std::string& name, bool new_disk = true) {
        // With new_disk false, name goes unused and folder keeps its value, so an earlier call in
        // the same test must have made the image.
        if (new_disk) {
            folder = Scratch_Directory("page_log_" + name);
            Install_Media_Tests::Make_Blank_Hd0(folder + "/hd0.img");
        }
        // Set before the modules start, so that they find this test's folder in their environment.
        setenv("VORN_MACHINE", folder.c_str(), 1);
        // Place 0 of the vector is the module's cap 1, the console; the places left at 0 carry no
        // cap.
        std::vector<Host_Cap> caps(14, 0);
        caps[0] = console;
        const auto ata = Start_Module(VORN_ATA, caps, "ata");
        const Host_Cap hd0 = Interface(ata, M::Disk::Disk_Interface, 0);
        const auto server = Start_Module(VORN_PARTITION_SERVER, {console, hd0}, "partition server");
        const Layout::Partition& log = Layout::Of(Layout::Role::LOG);
        const auto setup =
            Methods(Interface(server, M::Partition_Setup::Partition_Setup_Interface), 1);
        // Each sector number goes as its low word, then its high word, and the last sector belongs
        // to the partition. From here on the block device starts at the log partition, which is
        // why the damage tests add Byte_Offset() to find a page of the log in the image.
        const Received done =
            Call(setup.at(0), {Low(log.First_Sector), High(log.First_Sector),
                               Low(log.Last_Sector()), High(log.Last_Sector()), 512});
        // An ASSERT cannot be used in a function that returns a value, so a failure here is noted
        // and the test goes on.
        EXPECT_FALSE(done.Is_Error);
        return Interface(server, M::Block_Device::Block_Device_Interface);
    }

    // The page log with init's four caps; its six interfaces' method caps.
    struct Log_Caps {
        // The index is the method's place in its interface. Both writers have begin, append and
        // commit at 0, 1 and 2; Reader has first entry, next entry, restorable from, last entry,
        // page count, one page and a run of pages at 0 to 6.
        std::vector<Host_Cap> Devices, Writer, Reader, Reset, Status, Mem_Writer;
    };
    // The three zeros fill the places of caps that the module's main procedure does not take up.
    // The module has no device yet when this returns; the caller adds it through Devices[0].
    Log_Caps Start_Page_Log() {
        const auto log = Start_Module(VORN_PAGE_LOG, {console, 0, 0, 0}, "page log");
        Log_Caps caps;
        caps.Devices =
            Methods(Interface(log, M::Page_Log_Interface_1::Page_Log_Interface_1_Interface), 1);
        caps.Writer =
            Methods(Interface(log, M::Page_Log_Interface_2::Page_Log_Interface_2_Interface), 3);
        caps.Reader =
            Methods(Interface(log, M::Page_Log_Interface_3::Page_Log_Interface_3_Interface), 7);
        caps.Reset =
            Methods(Interface(log, M::Page_Log_Interface_4::Page_Log_Interface_4_Interface), 1);
        caps.Status =
            Methods(Interface(log, M::Page_Log_Interface_5::Page_Log_Interface_5_Interface), 1);
        caps.Mem_Writer = Methods(Interface(log, M::Page_Log::Page_Log_Interface), 3);
        return caps;
    }

    // For calls that must succeed and answer one 64-bit number; a yes or no comes back as 1 or 0.
    // Calls that should be refused go through Call and its Is_Error instead.
    std::uint64_t Ask(Host_Cap method, std::vector<Word> words = {}) {
        const Received got = Call(method, std::move(words));
        EXPECT_FALSE(got.Is_Error);
        return Word_64(got, 0);
    }

    // Writes the pages as one entry, in calls of at most Per_Call pages, the first half through
    // the checkpoint module's writer and the rest through mem's; answers the entry's position.
    std::uint64_t Write_Entry(const Log_Caps& log, const std::vector<Restore::Log::Page>& pages,
                              std::size_t per_call = 16) {
        // The entry is begun and committed through the checkpoint module's writer, though mem's
        // appends to it as well: both interfaces work on the same open entry.
        EXPECT_FALSE(Call(log.Writer[0], std::vector<Word>{}).Is_Error);
        // The last call takes what is left: 1100 pages at 64 a call make 17 full calls (1088
        // pages) and one of 12.
        for (std::size_t at = 0; at < pages.size(); at += per_call) {
            std::vector<std::uint8_t> bytes;
            for (std::size_t i = at; i < pages.size() && i < at + per_call; ++i)
                bytes.insert(bytes.end(), pages[i].begin(), pages[i].end());
            // The call's first page decides, so a call that straddles the middle goes whole
            // through the first writer. With 1100 pages at 64 a call, the one at 512 still starts
            // before 550, and mem's writer takes over at 576.
            const auto& writer = at < pages.size() / 2 ? log.Writer : log.Mem_Writer;
            EXPECT_FALSE(Call_With_Bytes(writer[1], {}, bytes).Is_Error);
        }
        return Ask(log.Writer[2]);
    }

    // Kept for the length of the test, so that a second Log_Partition and the steps that damage
    // the image reach the same hd0.img.
    std::string folder;
};

// Restore's log reader over the module's reader caps, as restore's cap 7 client reads it.
class Module_Reader final : public Restore::Log::Reader {
  public:
    Module_Reader(PageLogModule& test, const std::vector<Host_Cap>& reader)
        : test_(test), reader_(reader) {}
    std::uint64_t First_Entry() override { return Word(0, {}); }
    std::uint64_t Next_Entry(std::uint64_t e) override { return Word(1, {Lo(e), Hi(e)}); }
    std::uint64_t Restorable_From() override { return Word(2, {}); }
    std::uint64_t Last_Entry() override { return Word(3, {}); }
    std::uint64_t Entry_Pages(std::uint64_t e) override { return Word(4, {Lo(e), Hi(e)}); }
    bool Read_Page(std::uint64_t e, std::uint64_t page, Restore::Log::Page& into) override {
        const Received got = test_.Call_For_Bytes(
            reader_[5], {Lo(e), Hi(e), static_cast<Vorn::Invocation::Word>(page)}, 4096);
        // A short answer counts as a failure too, so the copy below never reads past the end of
        // the buffer.
        if (got.Is_Error || got.Buffer.size() < 4096)
            return false;
        std::memcpy(into.data(), got.Buffer.data(), 4096);
        return true;
    }

  private:
    // A 64-bit position travels as two words, low one first: 0x500000003 goes as 3, then 5.
    static Vorn::Invocation::Word Lo(std::uint64_t v) {
        return static_cast<Vorn::Invocation::Word>(v);
    }
    static Vorn::Invocation::Word Hi(std::uint64_t v) {
        return static_cast<Vorn::Invocation::Word>(v >> 32);
    }
    // A refused call becomes 0, which is also the answer for "no entry", so to the scanner it
    // looks like the end of the log. The function's name hides the type Word inside this class,
    // hence the type written out in full.
    std::uint64_t Word(std::size_t method, std::vector<Vorn::Invocation::Word> words) {
        const Received got = test_.Call(reader_[method], std::move(words));
        if (got.Is_Error)
            return 0;
        return PageLogModule::Word_64(got, 0);
    }
    // The fixture and the caps are borrowed, not copied; both must outlive the reader.
    PageLogModule& test_;
    const std::vector<Host_Cap>& reader_;
};

TEST_F(PageLogModule, EntriesWrittenAreReadBackAndScannedByRestore) {
    const Host_Cap partition = Log_Partition("entries");
    const Log_Caps log = Start_Page_Log();
    // Before restore adds the device: no entries, and nothing else is done.
    EXPECT_EQ(Ask(log.Reader[0]), 0u);
    // First_Entry answers 0 without a device, but a question about a given entry (here position 2,
    // as low and high word) is an error.
    EXPECT_TRUE(Call(log.Reader[4], {2, 0}).Is_Error);
    EXPECT_TRUE(Call(log.Reset[0], std::vector<Word>{}).Is_Error);
    EXPECT_TRUE(Call(log.Writer[0], std::vector<Word>{}).Is_Error);

    EXPECT_FALSE(Call_With_Caps(log.Devices[0], {}, {partition}).Is_Error);
    EXPECT_TRUE(Call_With_Caps(log.Devices[0], {}, {partition}).Is_Error); // only once
    EXPECT_EQ(Ask(log.Reader[0]), 0u);                                     // a new, empty log

    // Two entries in restore's framing, the second one the checkpoint restore chooses.
    Restore_Tests::Entry_Fixture fixture;
    const auto first_pages = Restore_Tests::Make_Entry(fixture).Pages;
    // A different Value for the second entry, so that an answer taken from the wrong entry shows
    // wherever the pages carry it.
    fixture.Value = 0x5555;
    const auto second_pages = Restore_Tests::Make_Entry(fixture).Pages;
    const std::uint64_t first = Write_Entry(log, first_pages);
    const std::uint64_t second = Write_Entry(log, second_pages);
    EXPECT_NE(first, 0u);
    // Positions grow with each commit, and 0 is kept free to mean "no entry", as the answer after
    // the last entry shows below.
    EXPECT_GT(second, first);
    EXPECT_EQ(Ask(log.Reader[0]), first);
    EXPECT_EQ(Ask(log.Reader[1], {Low(first), High(first)}), second);
    EXPECT_EQ(Ask(log.Reader[1], {Low(second), High(second)}), 0u);
    EXPECT_EQ(Ask(log.Reader[3]), second);
    EXPECT_EQ(Ask(log.Reader[4], {Low(second), High(second)}), second_pages.size());
    EXPECT_EQ(Ask(log.Status[0], {Low(second), High(second)}), 1u);
    // A position that no commit has answered is not on the disk, even directly after an entry that
    // is.
    EXPECT_EQ(Ask(log.Status[0], {Low(second + 1), High(second + 1)}), 0u);
    // The module counts an entry's pages from 1, so page 3 is second_pages[2]; page 0 and the page
    // after the last are refused.
    const Received page = Call_For_Bytes(log.Reader[5], {Low(second), High(second), 3}, 4096);
    ASSERT_FALSE(page.Is_Error);
    EXPECT_TRUE(std::equal(page.Buffer.begin(), page.Buffer.end(), second_pages[2].begin()));
    EXPECT_TRUE(Call_For_Bytes(log.Reader[5], {Low(second), High(second), 0}, 4096).Is_Error);
    EXPECT_TRUE(Call_For_Bytes(
                    log.Reader[5],
                    {Low(second), High(second), static_cast<Word>(second_pages.size() + 1)}, 4096)
                    .Is_Error);
    // Several pages a call: as many as the buffer holds, up to the entry's last.
    const auto last = static_cast<Word>(second_pages.size());
    struct Run_Case {
        Word First;
        std::size_t Room, Pages;
    };
    // Room for three pages and 100 bytes gives three whole pages; from the last page but one, room
    // for eight gives the two that are left; room for 80 is cut to 64, or to the entry's length if
    // that is less.
    for (const Run_Case& c : {Run_Case{2, 3 * 4096 + 100, 3}, Run_Case{last - 1, 8 * 4096, 2},
                              Run_Case{1, 80 * 4096, std::min<std::size_t>(64, last)}}) {
        SCOPED_TRACE(c.First);
        const Received run =
            Call_For_Bytes(log.Reader[6], {Low(second), High(second), c.First}, c.Room);
        ASSERT_FALSE(run.Is_Error);
        ASSERT_EQ(Word_64(run, 0), c.Pages * 4096);
        for (std::size_t i = 0; i < c.Pages; ++i)
            EXPECT_TRUE(std::equal(second_pages[c.First - 1 + i].begin(),
                                   second_pages[c.First - 1 + i].end(),
                                   run.Buffer.begin() + static_cast<std::ptrdiff_t>(i * 4096)))
                << "page " << c.First + i;
    }
    // A run that cannot give even one page is an error, not an empty answer: here it starts after
    // the last page, and below the buffer is smaller than a page.
    EXPECT_TRUE(
        Call_For_Bytes(log.Reader[6], {Low(second), High(second), last + 1}, 8192).Is_Error);
    EXPECT_TRUE(Call_For_Bytes(log.Reader[6], {Low(second), High(second), 1}, 4000).Is_Error);

    Module_Reader reader(*this, log.Reader);
    Restore_Tests::Fixed_Heap_Region region(64);
    Restore::Log::Heap heap(region);
    Restore::Console::Writer writer;
    Restore_Tests::Recording_Sink sink;
    writer.Open(sink);
    Restore::Log::Scanner scanner(reader, heap, writer);
    // Both entries are valid checkpoints, and the scan must choose the later one.
    EXPECT_EQ(scanner.Scan(), second);
    writer.Put("");
    const auto lines = sink.Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.front().find("; all consistent"), std::string::npos) << lines.front();
    EXPECT_EQ(lines.back(), "restore: log: checkpoint at " + std::to_string(second));
}

// A long entry (two check pages) written 64 pages a call and read back in runs: each run as
// the entry holds it, from where the module's windows hold pages already or not, across the
// check pages, to the entry's end, and ending before a damaged page.
TEST_F(PageLogModule, LongEntriesGoInRunsOf64PagesAndComeBackInRuns) {
    const Host_Cap partition = Log_Partition("runs");
    const Log_Caps log = Start_Page_Log();
    ASSERT_FALSE(Call_With_Caps(log.Devices[0], {}, {partition}).Is_Error);
    std::vector<Restore::Log::Page> pages(1100);
    // Neighbouring pages differ by 31 in every byte and repeat only after 256 pages, so a run
    // shifted by a page is noticed. The i >> 8 term keeps the 256-byte stretches of a page from
    // being alike, since i * 7 alone repeats after 256 bytes.
    for (std::size_t p = 0; p < pages.size(); ++p)
        for (std::size_t i = 0; i < 4096; ++i)
            pages[p][i] = static_cast<std::uint8_t>(p * 31 + i * 7 + (i >> 8));
    const std::uint64_t entry = Write_Entry(log, pages, 64);
    ASSERT_NE(entry, 0u);
    EXPECT_EQ(Ask(log.Reader[4], {Low(entry), High(entry)}), pages.size());
    // Page 2 alone first: the module then holds the pages around it in a window.
    const Received single = Call_For_Bytes(log.Reader[5], {Low(entry), High(entry), 2}, 4096);
    ASSERT_FALSE(single.Is_Error);
    EXPECT_TRUE(std::equal(pages[1].begin(), pages[1].end(), single.Buffer.begin()));
    struct Run_Case {
        Word First;
        std::size_t Room, Pages;
    };
    // The first run starts right after the page just read, the fourth has only pages 1090 to 1100
    // left, which makes 11, and the fifth has room for 100 but gets the 64 a call may carry.
    for (const Run_Case& c :
         {Run_Case{3, 10 * 4096, 10}, Run_Case{1, 64 * 4096, 64}, Run_Case{1000, 64 * 4096, 64},
          Run_Case{1090, 64 * 4096, 11}, Run_Case{500, 100 * 4096, 64}}) {
        SCOPED_TRACE(c.First);
        const Received run =
            Call_For_Bytes(log.Reader[6], {Low(entry), High(entry), c.First}, c.Room);
        ASSERT_FALSE(run.Is_Error);
        ASSERT_EQ(Word_64(run, 0), c.Pages * 4096);
        for (std::size_t i = 0; i < c.Pages; ++i)
            EXPECT_TRUE(std::equal(pages[c.First - 1 + i].begin(), pages[c.First - 1 + i].end(),
                                   run.Buffer.begin() + static_cast<std::ptrdiff_t>(i * 4096)))
                << "page " << c.First + i;
    }
    {
        // Opened for reading and writing, since writing alone would empty the image. The block
        // closes the stream, so the byte is in the file before the module reads again.
        std::fstream image(folder + "/hd0.img", std::ios::in | std::ios::out | std::ios::binary);
        // An entry's position is a page number within the log, and page n of this entry lies n
        // pages after it.
        image.seekp(static_cast<std::streamoff>(Layout::Of(Layout::Role::LOG).Byte_Offset() +
                                                (entry + 1050) * 4096 + 99));
        // This really changes the byte: page 1050 is pages[1049], whose byte 99 is 1049 * 31 + 99
        // * 7 = 33212, or 0xBC in its low eight bits.
        image.put('\x42');
    }
    // Pages 1040 to 1049 still come back, ten of them. The run from 1000 has already read page
    // 1050 undamaged, so this also shows that a page is checked anew when it is read again.
    const Received cut = Call_For_Bytes(log.Reader[6], {Low(entry), High(entry), 1040}, 64 * 4096);
    ASSERT_FALSE(cut.Is_Error);
    EXPECT_EQ(Word_64(cut, 0), 10u * 4096);
    EXPECT_TRUE(Call_For_Bytes(log.Reader[6], {Low(entry), High(entry), 1050}, 64 * 4096).Is_Error);
}

TEST_F(PageLogModule, ANewSystemsLogStartsAfterTheOldEntriesAndOutlivesTheModule) {
    const Host_Cap partition = Log_Partition("new_system");
    Log_Caps log = Start_Page_Log();
    ASSERT_FALSE(Call_With_Caps(log.Devices[0], {}, {partition}).Is_Error);
    const auto pages = Restore_Tests::Make_Entry({}).Pages;
    const std::uint64_t old_entry = Write_Entry(log, pages);
    EXPECT_FALSE(Call(log.Reset[0], std::vector<Word>{}).Is_Error);
    // New_System moves the restorable start past the old entry without writing an entry itself;
    // the next one committed lands exactly there.
    const std::uint64_t restorable = Ask(log.Reader[2]);
    EXPECT_GT(restorable, old_entry);
    const std::uint64_t new_entry = Write_Entry(log, pages);
    EXPECT_EQ(new_entry, restorable);

    // Another run of the machine over the same hd0: the same log.
    const Host_Cap again = Log_Partition("new_system", false);
    // The new module has seen none of the calls above, so its answers come from the log on the
    // disk.
    log = Start_Page_Log();
    ASSERT_FALSE(Call_With_Caps(log.Devices[0], {}, {again}).Is_Error);
    // The old entry stays in the list and still leads to the new one; it just lies before the
    // point from which restore may choose.
    EXPECT_EQ(Ask(log.Reader[0]), old_entry);
    EXPECT_EQ(Ask(log.Reader[1], {Low(old_entry), High(old_entry)}), new_entry);
    EXPECT_EQ(Ask(log.Reader[2]), restorable);
    EXPECT_EQ(Ask(log.Reader[3]), new_entry);
}

TEST_F(PageLogModule, ADamagedPageFailsItsCheckAndADamagedHeaderIsSaid) {
    const Host_Cap partition = Log_Partition("damaged");
    const Log_Caps log = Start_Page_Log();
    ASSERT_FALSE(Call_With_Caps(log.Devices[0], {}, {partition}).Is_Error);
    const auto pages = Restore_Tests::Make_Entry({}).Pages;
    const std::uint64_t entry = Write_Entry(log, pages);
    // Not whole pages are refused (more than 64 pages, 256 KiB, no call carries).
    EXPECT_FALSE(Call(log.Writer[0], std::vector<Word>{}).Is_Error);
    EXPECT_TRUE(Call_With_Bytes(log.Writer[1], {}, std::vector<std::uint8_t>(100)).Is_Error);
    // 69732 bytes are well below the 256 KiB limit, so it is the odd 100 bytes that get this
    // refused.
    EXPECT_TRUE(
        Call_With_Bytes(log.Writer[1], {}, std::vector<std::uint8_t>(17 * 4096 + 100)).Is_Error);

    const std::uint64_t offset = Layout::Of(Layout::Role::LOG).Byte_Offset();
    {
        std::fstream image(folder + "/hd0.img", std::ios::in | std::ios::out | std::ios::binary);
        // Ten bytes into the entry's page 2, leaving page 1 before it whole: the check is made
        // page by page.
        image.seekp(static_cast<std::streamoff>(offset + (entry + 2) * 4096 + 10));
        image.put('\x42');
    }
    EXPECT_TRUE(Call_For_Bytes(log.Reader[5], {Low(entry), High(entry), 2}, 4096).Is_Error);
    EXPECT_FALSE(Call_For_Bytes(log.Reader[5], {Low(entry), High(entry), 1}, 4096).Is_Error);
    // A run of pages ends before the damaged one.
    const Received run = Call_For_Bytes(log.Reader[6], {Low(entry), High(entry), 1}, 4 * 4096);
    ASSERT_FALSE(run.Is_Error);
    EXPECT_EQ(Word_64(run, 0), 4096u);
    EXPECT_TRUE(Call_For_Bytes(log.Reader[6], {Low(entry), High(entry), 2}, 4 * 4096).Is_Error);

    {
        std::fstream image(folder + "/hd0.img", std::ios::in | std::ios::out | std::ios::binary);
        // The header's two copies are the log's first two pages, and both must be hit to get the
        // message looked for below.
        for (int copy = 0; copy < 2; ++copy) {
            image.seekp(static_cast<std::streamoff>(offset + copy * 4096 + 20));
            image.put('\x42');
        }
    }
    const Host_Cap again = Log_Partition("damaged", false);
    // The header is read when the device is added, so a new module is needed to meet the damage.
    const Log_Caps next = Start_Page_Log();
    // Adding the device succeeds even so; the damage shows in the calls that follow.
    ASSERT_FALSE(Call_With_Caps(next.Devices[0], {}, {again}).Is_Error);
    EXPECT_EQ(Ask(next.Reader[0]), 0u);
    EXPECT_TRUE(Call(next.Writer[0], std::vector<Word>{}).Is_Error);
    // An empty log answers 0 for its first entry as well, so the console's message is what names
    // the damage.
    EXPECT_NE(console_text.find("page log: both copies of the log's header are damaged"),
              std::string::npos)
        << console_text;
}

} // namespace
