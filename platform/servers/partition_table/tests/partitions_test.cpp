// hd0 as vorn boot partitions it, served by ata: the partition-table module reads it back as
// sfdisk lists it, refuses it when damaged, and ends when released; partition servers serve
// their range and nothing outside it.
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "install-media/tests/disk_tools.hpp"
#include "library/interfaces/common/resource.hpp"
#include "library/interfaces/modules/block_device.hpp"
#include "library/interfaces/modules/disk.hpp"
#include "library/interfaces/modules/partition_setup.hpp"
#include "library/interfaces/modules/partition_table.hpp"
#include "platform/machine/disk_layout.hpp"
#include "platform/servers/boot_module/tests/module_host.hpp"

namespace {

using Install_Media_Tests::Scratch_Directory;
using Vorn::Platform::Module_Tests::Host_Cap;
using Vorn::Platform::Module_Tests::Module_Host;
using Vorn::Platform::Module_Tests::Received;
using Vorn::Platform::Module_Tests::Word;
namespace M = Vorn::Interfaces::Modules;
namespace Layout = Vorn::Machine::Disk_Layout;

// The GUID's text as the four little-endian words of its bytes on the disk.
std::vector<Word> Type_Words(std::string_view text) {
    // Reads the given number of hex digits at a position in the text; the positions used below
    // step over the dashes.
    auto hex = [&](std::size_t at, int digits) {
        return static_cast<Word>(std::stoul(std::string(text.substr(at, digits)), nullptr, 16));
    };
    // The first three groups are numbers stored little-endian, so their values go into the words
    // directly. 0FC63DAF-8483-4772-8E79-3D69D8477DE4 gives a = 0x0FC63DAF and b = 0x47728483, the
    // third group being the high half.
    const Word a = hex(0, 8);
    const Word b = hex(9, 4) | hex(14, 4) << 16;
    std::uint8_t rest[8];
    // The last two groups are stored in the order they are written, so they are gathered byte by
    // byte: two from position 19, then six from position 24.
    for (int i = 0; i < 2; ++i)
        rest[i] = static_cast<std::uint8_t>(hex(19 + 2 * i, 2));
    for (int i = 0; i < 6; ++i)
        rest[2 + i] = static_cast<std::uint8_t>(hex(24 + 2 * i, 2));
    Word c, d;
    // Copying the bytes gives the little-endian words on a little-endian host: 8E 79 3D 69 becomes
    // 0x693D798E.
    std::memcpy(&c, rest, 4);
    std::memcpy(&d, rest + 4, 4);
    return {a, b, c, d};
}

class Partitions : public Module_Host {
  protected:
    // Call this before Start_Ata, so that the ata module starts with VORN_MACHINE naming the
    // folder of the fresh image. The other variable is cleared so that a value from the caller's
    // environment does not reach the test.
    void Make_Hd0(const std::string& name) {
        folder = Scratch_Directory("partitions_" + name);
        hd0_image = folder + "/hd0.img";
        Install_Media_Tests::Make_Blank_Hd0(hd0_image);
        setenv("VORN_MACHINE", folder.c_str(), 1);
        unsetenv("VORN_INSTALL_MEDIA");
    }
    // The environment belongs to the whole process, so the setting would otherwise carry over into
    // the next test.
    ~Partitions() override { unsetenv("VORN_MACHINE"); }

    Host_Cap Start_Ata() {
        // Of the 14 cap slots only the first, the console, is filled; the others stay 0.
        std::vector<Host_Cap> caps(14, 0);
        caps[0] = console;
        const auto ata = Start_Module(VORN_ATA, caps, "ata");
        return Interface(ata, M::Disk::Disk_Interface, 0);
    }

    // A partition server set up on the range; the answer to the setup and the block device.
    struct Server {
        Vorn::Host_Kernel::Process_Id Process = 0;
        Received Setup_Answer;
        std::vector<Host_Cap> Device;
    };
    // The setup's answer is returned, not asserted, and the device's methods are fetched even
    // after a refusal, so that tests can check how a server without a setup behaves.
    Server Start_Server(Host_Cap hd0, std::uint64_t first, std::uint64_t last, Word block_size) {
        Server server;
        server.Process = Start_Module(VORN_PARTITION_SERVER, {console, hd0}, "partition server");
        const auto setup =
            Methods(Interface(server.Process, M::Partition_Setup::Partition_Setup_Interface), 1);
        // Each 64-bit block number travels as two words, the low one first.
        server.Setup_Answer =
            Call(setup.at(0), {Low(first), High(first), Low(last), High(last), block_size});
        // The tests index these four as 0 geometry, 1 read, 2 write and 3 flush.
        server.Device =
            Methods(Interface(server.Process, M::Block_Device::Block_Device_Interface), 4);
        return server;
    }

    // Reads the image file itself, past the servers, so a fault shared by a server's read and
    // write cannot hide.
    std::vector<std::uint8_t> Image_Bytes(std::uint64_t offset, std::size_t count) {
        return Install_Media_Tests::Read_File(hd0_image, offset, count);
    }

    std::string folder, hd0_image;
};

TEST_F(Partitions, TheTableReadsBackAsSfdiskListsItAndEndsWhenReleased) {
    Make_Hd0("table");
    std::string label;
    // The expected entries come from sfdisk, taken before ata starts, and not from the GPT reader
    // under test.
    const auto listed = Install_Media_Tests::Sfdisk_Partitions(hd0_image, label);
    const Host_Cap hd0 = Start_Ata();
    const auto table =
        Start_Module(VORN_PARTITION_TABLE, {console, hd0, kernel.Exit_Cap()}, "partition table");
    // The three caps init fetches, by their endpoint ids.
    const Host_Cap release = Interface(table, Vorn::Interfaces::Common::Resource::Release_Endpoint);
    const Host_Cap count = Interface(table, M::Partition_Table::Entry_Count_Endpoint);
    const Host_Cap get = Interface(table, M::Partition_Table::Get_Entry_Endpoint);

    const Received counted = Call(count, std::vector<Word>{});
    ASSERT_FALSE(counted.Is_Error);
    ASSERT_EQ(counted.Words.at(0), listed.size());
    for (std::size_t i = 0; i < listed.size(); ++i) {
        SCOPED_TRACE(listed[i].Name);
        // The list counts from 0 and the module from 1.
        const Received entry = Call(get, {static_cast<Word>(i + 1)});
        ASSERT_FALSE(entry.Is_Error);
        // The eight words are four of the type, then the first block and the block count, each as
        // low and high.
        ASSERT_EQ(entry.Words.size(), 8u);
        EXPECT_EQ(std::vector<Word>(entry.Words.begin(), entry.Words.begin() + 4),
                  Type_Words(listed[i].Type));
        EXPECT_EQ(Word_64(entry, 4), listed[i].Start);
        EXPECT_EQ(Word_64(entry, 6), listed[i].Size);
    }
    // These are the two edges of the valid numbers: 0, and one past the last entry.
    EXPECT_TRUE(Call(get, {0}).Is_Error);
    EXPECT_TRUE(Call(get, {static_cast<Word>(listed.size() + 1)}).Is_Error);

    // The release must be answered first; only then does the module's loop see the flag and leave
    // through the exit cap.
    EXPECT_FALSE(Call(release, std::vector<Word>{}).Is_Error);
    EXPECT_TRUE(Ends(table));
    // The module prints only when it refuses a table, so a good one leaves the console empty.
    EXPECT_TRUE(console_text.empty()) << console_text;
}

TEST_F(Partitions, ADamagedTableIsRefusedAndSaidOnTheConsole) {
    Make_Hd0("damaged");
    {
        // One byte of the entry array changed: its CRC no longer matches.
        std::fstream image(hd0_image, std::ios::in | std::ios::out | std::ios::binary);
        // The array starts at sector 2, so this is byte 1064, the low byte of the first entry's
        // last block. The enclosing scope closes the stream, which puts the byte in the file
        // before ata starts.
        image.seekp(2 * 512 + 40);
        image.put('\x7F');
    }
    const Host_Cap hd0 = Start_Ata();
    const auto table = Start_Module(VORN_PARTITION_TABLE, {console, hd0, kernel.Exit_Cap()});
    const Host_Cap count = Interface(table, M::Partition_Table::Entry_Count_Endpoint);
    const Host_Cap get = Interface(table, M::Partition_Table::Get_Entry_Endpoint);
    EXPECT_TRUE(Call(count, std::vector<Word>{}).Is_Error);
    EXPECT_TRUE(Call(get, {1}).Is_Error);
    EXPECT_EQ(console_text,
              "partition table: hd0's GPT is refused: the GPT's entry CRC is wrong\n");
    // A refusal does not end the module: it goes on answering with errors until it is released.
    EXPECT_TRUE(kernel.Alive(table));
}

TEST_F(Partitions, APartitionServerServesItsRangeAndNothingOutsideIt) {
    Make_Hd0("servers");
    const Host_Cap hd0 = Start_Ata();
    const Layout::Partition& store = Layout::Of(Layout::Role::STORE);
    Server server = Start_Server(hd0, store.First_Sector, store.Last_Sector(), 4096);
    ASSERT_FALSE(server.Setup_Answer.Is_Error);
    ASSERT_EQ(server.Device.size(), 4u);
    const Received geometry = Call(server.Device[0], std::vector<Word>{});
    // A 4096-byte block is 8 sectors of 512 bytes.
    EXPECT_EQ(Word_64(geometry, 0), store.Sector_Count / 8);
    EXPECT_EQ(geometry.Words.at(2), 4096u);

    // Its block 2 is disk block first + 16: written through the server, found in the image.
    std::vector<std::uint8_t> block(4096);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<std::uint8_t>(i ^ 0x5A);
    // The words are the block number's low and high halves, then the count.
    EXPECT_FALSE(Call_With_Bytes(server.Device[2], {2, 0, 1}, block).Is_Error);
    EXPECT_EQ(Image_Bytes((store.First_Sector + 16) * 512, 4096), block);
    EXPECT_EQ(Call_For_Bytes(server.Device[1], {2, 0, 1}, 4096).Buffer, block);
    EXPECT_FALSE(Call(server.Device[3], std::vector<Word>{}).Is_Error);
    // The largest transfer, 64 blocks (256 KiB), goes whole both ways.
    std::vector<std::uint8_t> run(64 * 4096);
    // i * 13 alone repeats every 256 bytes and would make all 64 blocks alike. Adding i >> 12, the
    // block's index in the run, makes them differ, so a misplaced block is noticed.
    for (std::size_t i = 0; i < run.size(); ++i)
        run[i] = static_cast<std::uint8_t>(i * 13 + (i >> 12));
    EXPECT_FALSE(Call_With_Bytes(server.Device[2], {5, 0, 64}, run).Is_Error);
    // Block 5 starts 5 * 8 = 40 sectors into the partition.
    EXPECT_EQ(Image_Bytes((store.First_Sector + 40) * 512, run.size()), run);
    const Received run_back = Call_For_Bytes(server.Device[1], {5, 0, 64}, run.size());
    ASSERT_FALSE(run_back.Is_Error);
    // The answer's word counts bytes, here 262144, not blocks.
    EXPECT_EQ(run_back.Words.at(0), run.size());
    EXPECT_EQ(run_back.Buffer, run);

    // Outside its range: refused, and the disk around it unchanged.
    const std::uint64_t last = store.Sector_Count / 8 - 1;
    // Taken before the refused calls, these first bytes after the partition are what the final
    // comparison uses.
    const auto after = Image_Bytes((store.Last_Sector() + 1) * 512, 4096);
    struct Case {
        const char* What;
        std::vector<Word> Words;
        bool Write;
    };
    // In the wrapping case the block number is 2^64 - 1 and the count 2, whose sum is 1: a check
    // that added them would let it through.
    const std::vector<Case> cases{
        {"a read past its last block", {Low(last + 1), High(last + 1), 1}, false},
        {"a read running past its last block", {Low(last), High(last), 2}, false},
        {"a write past its last block", {Low(last + 1), High(last + 1), 1}, true},
        {"a write running past its last block", {Low(last), High(last), 2}, true},
        {"a read of a block number that wraps", {0xFFFFFFFF, 0xFFFFFFFF, 2}, false},
        {"a read of 65 blocks, past 256 KiB", {0, 0, 65}, false},
        {"a write of 65 blocks, past 256 KiB", {0, 0, 65}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        const std::size_t bytes = std::size_t{c.Words[2]} * 4096;
        // The buffer has exactly the size the count asks for, so its size cannot be the reason for
        // the refusal. The 0xEE fill would show in the image if a write got past the end.
        const Received got = c.Write ? Call_With_Bytes(server.Device[2], c.Words,
                                                       std::vector<std::uint8_t>(bytes, 0xEE))
                                     : Call_For_Bytes(server.Device[1], c.Words, bytes);
        EXPECT_TRUE(got.Is_Error);
    }
    EXPECT_EQ(Image_Bytes((store.Last_Sector() + 1) * 512, 4096), after);

    // It is set up once.
    const auto setup =
        Methods(Interface(server.Process, M::Partition_Setup::Partition_Setup_Interface), 1);
    // Blocks 0 to 1 at 512 bytes are a range a fresh server accepts, so only the earlier setup can
    // cause this refusal. The geometry read next shows that the first setup still stands.
    EXPECT_TRUE(Call(setup.at(0), {0, 0, 1, 0, 512}).Is_Error);
    EXPECT_EQ(Word_64(Call(server.Device[0], std::vector<Word>{}), 0), store.Sector_Count / 8);
}

TEST_F(Partitions, TheMbrViewAndSetupsThatAreRefused) {
    Make_Hd0("mbr");
    const Host_Cap hd0 = Start_Ata();
    // The 512-byte view over blocks 0 and 1: the MBR and the GPT header.
    Server mbr = Start_Server(hd0, 0, 1, 512);
    ASSERT_FALSE(mbr.Setup_Answer.Is_Error);
    const Received block_1 = Call_For_Bytes(mbr.Device[1], {1, 0, 1}, 512);
    // A GPT header begins with this signature, which shows that the view's block 1 is the disk's
    // block 1.
    EXPECT_EQ(std::string(block_1.Buffer.begin(), block_1.Buffer.begin() + 8), "EFI PART");
    EXPECT_EQ(Call_For_Bytes(mbr.Device[1], {0, 0, 1}, 512).Buffer, Image_Bytes(0, 512));
    // Block 2 exists on the disk but is the first one past this two-block view.
    EXPECT_TRUE(Call_For_Bytes(mbr.Device[1], {2, 0, 1}, 512).Is_Error);

    struct Case {
        const char* What;
        std::uint64_t First, Last;
        Word Block_Size;
    };
    // The numbers sit close to the limits: Disk_Sectors is one past the last valid block, 1000
    // leaves 488 over when divided by 512, and blocks 0 to 6 are 7 disk blocks where a 4096-byte
    // block needs 8.
    const std::vector<Case> cases{
        {"last before first", 100, 99, 512},
        {"past the disk's last block", Layout::Disk_Sectors - 8, Layout::Disk_Sectors, 4096},
        {"a block size that is not whole disk blocks", 0, 7, 1000},
        {"a block size of 0", 0, 7, 0},
        {"a range that is not whole blocks", 0, 6, 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        // Each case gets a new server, so no refusal can depend on an earlier case.
        Server server = Start_Server(hd0, c.First, c.Last, c.Block_Size);
        EXPECT_TRUE(server.Setup_Answer.Is_Error);
        // Not set up: its device refuses.
        ASSERT_FALSE(server.Device.empty());
        EXPECT_TRUE(Call(server.Device[0], std::vector<Word>{}).Is_Error);
    }
}

} // namespace
