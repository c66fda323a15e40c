// ata over the machine's disk images: hd0 at index 0 and the install media at index 1, their
// geometry, block reads and writes against the image files, and the refusals.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "install-media/tests/disk_tools.hpp"
#include "library/interfaces/modules/block_device.hpp"
#include "library/interfaces/modules/disk.hpp"
#include "platform/servers/boot_module/tests/module_host.hpp"

namespace {

using Install_Media_Tests::Read_File;
using Install_Media_Tests::Scratch_Directory;
using Install_Media_Tests::Write_File;
using Vorn::Platform::Module_Tests::Host_Cap;
using Vorn::Platform::Module_Tests::Module_Host;
using Vorn::Platform::Module_Tests::Received;
using Vorn::Platform::Module_Tests::Word;
namespace M = Vorn::Interfaces::Modules;

// The i * 7 part repeats after 256 bytes, so alone it would make every 512-byte block alike.
// Adding i >> 9, the block number, shifts each block: with seed 1, block 0 starts with byte 1 and
// block 3 with byte 4. A read from a neighbouring block therefore does not compare equal.
std::vector<std::uint8_t> Pattern(std::size_t size, unsigned seed) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + seed + (i >> 9));
    return bytes;
}

// The machine is described to ata through environment variables that its main procedure reads once
// at startup, so a test sets them, by Make_Machine or by hand, before it calls Start.
class Ata : public Module_Host {
  protected:
    // hd0 of 64 blocks and, when asked, an install media of 16 blocks, in a machine folder.
    void Make_Machine(const std::string& name, bool with_media) {
        folder = Scratch_Directory("ata_" + name);
        // The seeds differ between the two images, so block n of one disk never passes for block n
        // of the other: block 15 starts with byte 16 here and with 17 on the media.
        Write_File(folder + "/hd0.img", Pattern(64 * 512, 1));
        setenv("VORN_MACHINE", folder.c_str(), 1);
        if (with_media) {
            Write_File(folder + "/media.img", Pattern(16 * 512, 2));
            setenv("VORN_INSTALL_MEDIA", (folder + "/media.img").c_str(), 1);
        } else {
            // The environment belongs to the whole test process; a value left in it would give ata
            // a second disk that this test did not ask for.
            unsetenv("VORN_INSTALL_MEDIA");
        }
    }
    ~Ata() override {
        unsetenv("VORN_MACHINE");
        unsetenv("VORN_INSTALL_MEDIA");
    }

    // The ata module with the fourteen caps init gives it; only the console is real here.
    Vorn::Host_Kernel::Process_Id Start() {
        std::vector<Host_Cap> caps(14, 0);
        // The first place in this list is what ata's main procedure takes as cap 1. The other
        // thirteen stay 0, which works because ata does not use them.
        caps[0] = console;
        return Start_Module(VORN_ATA, caps, "ata");
    }

    std::string folder;
};

TEST_F(Ata, ServesHd0AndTheInstallMediaByIndex) {
    Make_Machine("both", true);
    const auto ata = Start();
    const Host_Cap hd0 = Interface(ata, M::Disk::Disk_Interface, 0);
    const Host_Cap media = Interface(ata, M::Disk::Disk_Interface, 1);
    // The tests use the methods by position: 0 is the geometry, 1 the read, 2 the write and 3 the
    // flush.
    const auto hd0_methods = Methods(hd0, 4);
    const auto media_methods = Methods(media, 4);
    ASSERT_EQ(hd0_methods.size(), 4u);
    ASSERT_EQ(media_methods.size(), 4u);

    // Geometry: 64 and 16 blocks of 512 bytes.
    const Received g0 = Call(hd0_methods[0], std::vector<Word>{});
    // The block count is a 64-bit value over words 0 and 1, which is why the block size is found
    // at word 2.
    EXPECT_EQ(Word_64(g0, 0), 64u);
    EXPECT_EQ(g0.Words.at(2), 512u);
    EXPECT_EQ(Word_64(Call(media_methods[0], std::vector<Word>{}), 0), 16u);

    // Blocks 3 and 4 of each, as the image files hold them.
    const Received read = Call_For_Bytes(hd0_methods[1], {3, 0, 2}, 1024);
    ASSERT_FALSE(read.Is_Error);
    EXPECT_EQ(read.Words.at(0), 1024u);
    const auto image = Pattern(64 * 512, 1);
    // Blocks 3 and 4 are the bytes from 3 * 512 = 1536 up to 5 * 512 = 2560.
    EXPECT_EQ(read.Buffer, std::vector<std::uint8_t>(image.begin() + 1536, image.begin() + 2560));
    // Block 15 is the last of the media's 16, so this also covers a read that ends exactly at the
    // end of the disk.
    const Received media_read = Call_For_Bytes(media_methods[1], {15, 0, 1}, 512);
    const auto media_image = Pattern(16 * 512, 2);
    EXPECT_EQ(media_read.Buffer,
              std::vector<std::uint8_t>(media_image.end() - 512, media_image.end()));

    // A write lands in hd0's image file, and reads back.
    const auto written = Pattern(512, 9);
    EXPECT_FALSE(Call_With_Bytes(hd0_methods[2], {63, 0, 1}, written).Is_Error);
    EXPECT_FALSE(Call(hd0_methods[3], std::vector<Word>{}).Is_Error); // flush
    // The file is read directly and not through ata, so a write that ata merely remembered would
    // show up here.
    const auto file = Read_File(folder + "/hd0.img");
    EXPECT_EQ(std::vector<std::uint8_t>(file.end() - 512, file.end()), written);
    EXPECT_EQ(Call_For_Bytes(hd0_methods[1], {63, 0, 1}, 512).Buffer, written);

    // The install media is not written.
    EXPECT_TRUE(Call_With_Bytes(media_methods[2], {0, 0, 1}, written).Is_Error);
    EXPECT_EQ(Read_File(folder + "/media.img"), media_image);
    // The refused write throws inside ata; it must reach the caller as an error and leave the
    // process serving.
    EXPECT_TRUE(kernel.Alive(ata));
}

// An image past 2 and 4 GiB (sparse): it opens with all its blocks, and blocks there are read
// and written where they lie, not wrapped onto the image's start.
TEST_F(Ata, ServesAnImageLargerThanFourGiB) {
    folder = Scratch_Directory("ata_large");
    const std::string image = folder + "/hd0.img";
    // 5 GiB in 512-byte blocks is 10485760 blocks.
    constexpr std::uint64_t Blocks = (std::uint64_t{5} << 30) / 512;
    {
        const int fd = open64(image.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        // ftruncate64 sets the length without writing data, so on a file system with holes the
        // image takes next to no room.
        ASSERT_EQ(ftruncate64(fd, static_cast<off64_t>(Blocks * 512)), 0);
        close(fd);
    }
    setenv("VORN_MACHINE", folder.c_str(), 1);
    unsetenv("VORN_INSTALL_MEDIA");
    const auto ata = Start();
    const auto methods = Methods(Interface(ata, M::Disk::Disk_Interface, 0), 4);
    ASSERT_EQ(methods.size(), 4u);
    EXPECT_EQ(Word_64(Call(methods[0], std::vector<Word>{}), 0), Blocks);

    const int fd = open64(image.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The first block lies 1536 bytes past 2 GiB; an offset cut to 31 bits would put it at byte
    // 1536, inside the start that is checked below. The second is the image's last block, whose
    // offset of 5 GiB - 512 does not fit in 32 bits.
    for (const std::uint64_t block : {(std::uint64_t{2} << 30) / 512 + 3, Blocks - 1}) {
        SCOPED_TRACE(block);
        const auto written = Pattern(512, static_cast<unsigned>(block));
        // A block number travels as its low word, then its high word, followed by the count. Both
        // numbers here are below 2^32, so their high word is 0; it is the byte offsets that grow
        // large.
        const std::vector<Word> where{static_cast<Word>(block), static_cast<Word>(block >> 32), 1};
        EXPECT_FALSE(Call_With_Bytes(methods[2], where, written).Is_Error);
        std::vector<std::uint8_t> file(512);
        ASSERT_EQ(pread64(fd, file.data(), 512, static_cast<off64_t>(block * 512)), 512);
        EXPECT_EQ(file, written);
        EXPECT_EQ(Call_For_Bytes(methods[1], where, 512).Buffer, written);
    }
    // Nothing landed on the image's first blocks.
    std::vector<std::uint8_t> start(4096);
    ASSERT_EQ(pread64(fd, start.data(), start.size(), 0), 4096);
    // Unwritten parts of a sparse file read as zeros, so any other byte would be a stray write.
    EXPECT_EQ(start, std::vector<std::uint8_t>(4096, 0));
    close(fd);
    std::filesystem::remove(image);
}

TEST_F(Ata, RefusesTransfersPastTheEndOrOfTheWrongSize) {
    Make_Machine("refusals", false);
    const auto ata = Start();
    const auto methods = Methods(Interface(ata, M::Disk::Disk_Interface, 0), 4);
    ASSERT_EQ(methods.size(), 4u);
    struct Case {
        const char* What;
        std::vector<Word> Words;
        std::size_t Bytes;
        bool Write;
    };
    // The words are the low and high half of the first block, then the count. {0, 1, 1} is block
    // 2^32, which would pass as block 0 if the high word were dropped. {63, 0, 2} starts on the
    // disk, but only one block is left there.
    const std::vector<Case> cases{
        {"a read past the last block", {64, 0, 1}, 512, false},
        {"a read that runs past the last block", {63, 0, 2}, 1024, false},
        {"a read of a block number past 32 bits", {0, 1, 1}, 512, false},
        {"a read of no blocks", {0, 0, 0}, 512, false},
        {"a read into a buffer too small", {0, 0, 2}, 512, false},
        {"a read of more than 256 KiB", {0, 0, 513}, 513 * 512, false},
        {"a write of more than 256 KiB", {0, 0, 513}, 513 * 512, true},
        {"a write past the last block", {64, 0, 1}, 512, true},
        {"a write of a part of a block", {0, 0, 1}, 100, true},
        {"a write of more bytes than blocks", {0, 0, 1}, 1024, true},
    };
    // The image is compared as a whole after the loop, so a refused write that still stored some
    // of its 0xEE bytes would be noticed.
    const auto before = Read_File(folder + "/hd0.img");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        const Received got =
            c.Write ? Call_With_Bytes(methods[2], c.Words, std::vector<std::uint8_t>(c.Bytes, 0xEE))
                    : Call_For_Bytes(methods[1], c.Words, c.Bytes);
        EXPECT_TRUE(got.Is_Error);
    }
    EXPECT_EQ(Read_File(folder + "/hd0.img"), before);
    // Without an install media there is no disk at index 1.
    const Host_Cap none = kernel.Endpoint_Cap(ata, M::Disk::Disk_Interface, 1);
    EXPECT_TRUE(Call(none, {0, 0, 4}).Is_Error);
    EXPECT_TRUE(kernel.Alive(ata));
}

// The largest transfer, 256 KiB, is read and written whole where it lies; one block more is
// refused, and nothing of it is written.
TEST_F(Ata, TakesTransfersOf256KiBAndNoMore) {
    folder = Scratch_Directory("ata_largest");
    // With 2048 blocks, a request for 513 lies well within the disk, so the transfer limit alone
    // can refuse it. On the 64-block disk of the test above, the end of the disk would rule it out
    // as well.
    Write_File(folder + "/hd0.img", Pattern(2048 * 512, 3));
    setenv("VORN_MACHINE", folder.c_str(), 1);
    unsetenv("VORN_INSTALL_MEDIA");
    const auto ata = Start();
    const auto methods = Methods(Interface(ata, M::Disk::Disk_Interface, 0), 4);
    ASSERT_EQ(methods.size(), 4u);
    const auto written = Pattern(512 * 512, 11);
    // 512 blocks from block 1000 fill blocks 1000 to 1511; the comparisons below check that range
    // and then everything before and after it.
    EXPECT_FALSE(Call_With_Bytes(methods[2], {1000, 0, 512}, written).Is_Error);
    const auto file = Read_File(folder + "/hd0.img");
    const auto before = Pattern(2048 * 512, 3);
    EXPECT_TRUE(std::equal(written.begin(), written.end(), file.begin() + 1000 * 512));
    EXPECT_TRUE(std::equal(file.begin(), file.begin() + 1000 * 512, before.begin()));
    EXPECT_TRUE(std::equal(file.begin() + 1512 * 512, file.end(), before.begin() + 1512 * 512));
    const Received read = Call_For_Bytes(methods[1], {1000, 0, 512}, 512 * 512);
    ASSERT_FALSE(read.Is_Error);
    EXPECT_EQ(read.Words.at(0), 512u * 512);
    EXPECT_EQ(read.Buffer, written);

    EXPECT_TRUE(Call_For_Bytes(methods[1], {0, 0, 513}, 513 * 512).Is_Error);
    EXPECT_TRUE(Call_With_Bytes(methods[2], {0, 0, 513}, Pattern(513 * 512, 12)).Is_Error);
    // The comparison is with the file as the accepted write left it, not with the first pattern.
    EXPECT_EQ(Read_File(folder + "/hd0.img"), file);
    EXPECT_TRUE(kernel.Alive(ata));
}

TEST_F(Ata, SaysOnTheConsoleWhenHd0IsMissing) {
    folder = Scratch_Directory("ata_missing");
    setenv("VORN_MACHINE", folder.c_str(), 1);
    unsetenv("VORN_INSTALL_MEDIA");
    const auto ata = Start();
    // Waiting for the newline makes sure the whole message has arrived before it is searched.
    kernel.Run_Until([&] { return console_text.find('\n') != std::string::npos; }, 10000);
    EXPECT_NE(console_text.find("ata: no hd0: " + folder + "/hd0.img"), std::string::npos)
        << console_text;
    // A missing image only means that no disk is attached; ata goes on to serve without one.
    EXPECT_TRUE(kernel.Alive(ata));
}

} // namespace
