// The install-media module over ata's install-media disk: the build's install media listed as
// the tree mcopy put there, every file read back byte for byte; damaged media refused.
#include <cstdlib>
#include <filesystem>
#include <map>

#include "install-media/tests/disk_tools.hpp"
#include "library/interfaces/files/directory.hpp"
#include "library/interfaces/files/file.hpp"
#include "library/interfaces/modules/disk.hpp"
#include "library/interfaces/modules/install_media.hpp"
#include "library/interfaces/streams/seekable_reader.hpp"
#include "platform/servers/boot_module/tests/module_host.hpp"

namespace {

using Install_Media_Tests::Read_File;
using Install_Media_Tests::Run_Command;
using Install_Media_Tests::Scratch_Directory;
using Vorn::Platform::Module_Tests::Host_Cap;
using Vorn::Platform::Module_Tests::Module_Host;
using Vorn::Platform::Module_Tests::Received;
using Vorn::Platform::Module_Tests::Word;
namespace D = Vorn::Interfaces::Files::Directory;
namespace F = Vorn::Interfaces::Files::File;
namespace SR = Vorn::Interfaces::Streams::Seekable_Reader;
namespace M = Vorn::Interfaces::Modules;
namespace fs = std::filesystem;

// Files up to this size are read back whole; larger ones by their first and last 64 KiB.
constexpr std::uintmax_t Whole_File = 4 << 20;

// Fixture that chains two modules: ata gets the console, and the disk interface it publishes is
// handed on to the install-media module. The tests then work purely through method caps, indexed
// by slot, and count directory entries from 1, with 0 meaning none.
class InstallMedia : public Module_Host {
  protected:
    // The environment belongs to the whole process, so paths left set would reach the next test
    // run in it.
    ~InstallMedia() override {
        unsetenv("VORN_MACHINE");
        unsetenv("VORN_INSTALL_MEDIA");
    }

    // ata with the image as its install media, and the module over ata's disk 1: the root's
    // method caps.
    std::vector<Host_Cap> Start(const std::string& image) {
        // Each test its own machine: ctest runs this file's tests side by side.
        const std::string machine =
            Scratch_Directory(std::string("media_") +
                              ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                              "_" + std::to_string(++machines));
        Install_Media_Tests::Write_File(machine + "/hd0.img", std::vector<std::uint8_t>(4096));
        // Both variables must be in place before ata is started below.
        setenv("VORN_MACHINE", machine.c_str(), 1);
        setenv("VORN_INSTALL_MEDIA", image.c_str(), 1);
        std::vector<Host_Cap> caps(14, 0);
        caps[0] = console;
        const auto ata = Start_Module(VORN_ATA, caps, "ata");
        // Index 1 picks the install-media disk. The module takes its caps by position, console
        // first and disk second, so the order of the list below matters.
        const Host_Cap disk = Interface(ata, M::Disk::Disk_Interface, 1);
        const auto media =
            Start_Module(VORN_INSTALL_MEDIA_MODULE, {console, disk}, "install media");
        // The root's interface is asked for with the directory's method count, so its caps are
        // indexed by the same D:: slots as those of any subdirectory and Compare can take either.
        return Methods(Interface(media, M::Install_Media::Install_Media_Interface),
                       D::Directory_Method_Count);
    }

    std::string Name(const std::vector<Host_Cap>& directory, Word entry) {
        // The first word of the reply is the name's length and the buffer holds its bytes; the
        // length is capped at the buffer's size so that the copy stays inside it.
        const Received got = Call_For_Bytes(directory[D::Entry_Name_Slot], {entry}, 4096);
        EXPECT_FALSE(got.Is_Error);
        return std::string(got.Buffer.begin(),
                           got.Buffer.begin() +
                               std::min<std::size_t>(got.Words.at(0), got.Buffer.size()));
    }

    // Bytes of a file from an offset, through a seekable reader, at most count.
    std::vector<std::uint8_t> Read(Host_Cap file_interface, std::uint64_t offset,
                                   std::uint64_t count) {
        // Each call opens a reader of its own and releases it at the end, so that a walk over many
        // files does not pile up open readers.
        const auto file = Methods(file_interface, F::File_Method_Count);
        const Received opened = Call(file.at(F::Open_Seekable_Reader_Slot), std::vector<Word>{});
        EXPECT_EQ(opened.Caps.size(), 1u);
        const auto reader = Methods(opened.Caps.at(0), SR::Seekable_Reader_Method_Count);
        // A new reader stands at 0, so only other offsets need a seek. The position travels as two
        // words, the low one first.
        if (offset != 0) {
            EXPECT_FALSE(Call(reader.at(SR::Seek_Slot), {Low(offset), High(offset)}).Is_Error);
        }
        std::vector<std::uint8_t> bytes;
        while (bytes.size() < count) {
            const Received got = Call_For_Bytes(reader.at(SR::Read_Slot), {}, 4096);
            EXPECT_FALSE(got.Is_Error);
            // A failed read counts as the end: its words are not looked at and the loop stops.
            const std::size_t n = got.Is_Error ? 0 : got.Words.at(0);
            if (n == 0)
                break;
            bytes.insert(bytes.end(), got.Buffer.begin(), got.Buffer.begin() + n);
        }
        EXPECT_FALSE(Call(reader.at(SR::Release_Slot), std::vector<Word>{}).Is_Error);
        // Each read offers 4096 bytes however few are still wanted, so the last may overshoot: a
        // count of 5000 on a longer file can gather 8192.
        if (bytes.size() > count)
            bytes.resize(count);
        return bytes;
    }

    // Compares the served directory with the host directory mcopy copied, recursively.
    void Compare(const std::vector<Host_Cap>& directory, const fs::path& host,
                 const std::string& shown) {
        // Keyed by name because directory_iterator gives no particular order, so the two listings
        // cannot be compared position by position.
        std::map<std::string, fs::directory_entry> expected;
        for (const auto& entry : fs::directory_iterator(host))
            expected.emplace(entry.path().filename().string(), entry);
        const Received count = Call(directory[D::Entry_Count_Slot], std::vector<Word>{});
        // A failed ASSERT leaves only this call of Compare; an outer call goes on with its next
        // entry.
        ASSERT_FALSE(count.Is_Error) << shown;
        ASSERT_EQ(count.Words.at(0), expected.size()) << shown;
        for (Word i = 1; i <= count.Words.at(0); ++i) {
            const std::string name = Name(directory, i);
            SCOPED_TRACE(shown + "/" + name);
            const auto found = expected.find(name);
            ASSERT_NE(found, expected.end());
            const Received kind = Call(directory[D::Entry_File_Kind_Slot], {i});
            if (found->second.is_directory()) {
                // Kind 0 is a directory and kind 1, expected further down, an ordinary file.
                EXPECT_EQ(kind.Words.at(0), 0u);
                const Received inside = Call(directory[D::Get_Directory_Slot], {i});
                ASSERT_EQ(inside.Caps.size(), 1u);
                Compare(Methods(inside.Caps[0], D::Directory_Method_Count), found->second.path(),
                        shown + "/" + name);
                continue;
            }
            EXPECT_EQ(kind.Words.at(0), 1u);
            const std::uintmax_t size = found->second.file_size();
            EXPECT_EQ(Call(directory[D::Entry_Size_Slot], {i}).Words.at(0), size);
            const Received file = Call(directory[D::Get_Ordinary_File_Slot], {i});
            ASSERT_EQ(file.Caps.size(), 1u);
            const std::string path = found->second.path().string();
            if (size <= Whole_File) {
                // One byte more than the host's size is asked for, so a file served too long shows
                // up: for 5000 bytes, 5001 are wanted and exactly 5000 must come.
                const auto served = Read(file.Caps[0], 0, size + 1);
                const auto put = Read_File(path);
                // Ends at the first differing byte or, when one is a prefix of the other, at the
                // shorter one's length.
                std::size_t at = 0;
                while (at < served.size() && at < put.size() && served[at] == put[at])
                    ++at;
                EXPECT_TRUE(served == put)
                    << "bytes differ: " << served.size() << " read, " << put.size()
                    << " put there, the first difference at " << at;
            } else {
                // Files here exceed 4 MiB, so size - 65536 cannot wrap. The second read is the one
                // that exercises Seek.
                EXPECT_TRUE(Read(file.Caps[0], 0, 65536) == Read_File(path, 0, 65536));
                EXPECT_TRUE(Read(file.Caps[0], size - 65536, 65536) ==
                            Read_File(path, size - 65536, 65536));
            }
            ++files_compared;
        }
    }

    // Keeps the directories apart when one test calls Start more than once; the test's name keeps
    // tests apart.
    int machines = 0;
    int files_compared = 0;
};

TEST_F(InstallMedia, TheTreeIsListedAsMcopyPutItThereAndEveryFileReadsBack) {
    const auto root = Start(VORN_MEDIA_IMAGE);
    ASSERT_EQ(root.size(), static_cast<std::size_t>(D::Directory_Method_Count));
    Compare(root, VORN_MEDIA_TREE, "");
    // An empty tree would match an empty root, so some files must really have been compared.
    EXPECT_GT(files_compared, 3);
    // Restore's path to the list: "vorn", then "install", then "list", found by name.
    const Received vorn = Call_With_Bytes(root[D::Find_Entry_Slot], {}, {'v', 'o', 'r', 'n'});
    EXPECT_GE(vorn.Words.at(0), 1u);
    // Assumes the root has no separate entry in capitals; the lookup then falls back to the entry
    // that differs only in case.
    EXPECT_EQ(Call_With_Bytes(root[D::Find_Entry_Slot], {}, {'V', 'O', 'R', 'N'}).Words.at(0),
              vorn.Words.at(0));
    EXPECT_EQ(Call_With_Bytes(root[D::Find_Entry_Slot], {}, {'n', 'o', 'n', 'e'}).Words.at(0), 0u);
    EXPECT_TRUE(console_text.empty()) << console_text;
}

TEST_F(InstallMedia, DamagedMediaAreRefusedAndSaid) {
    // A small FAT16 medium: BIG.BIN of five clusters, its chain made to loop.
    const std::string directory = Scratch_Directory("media_damaged");
    const std::string image = directory + "/media.img";
    // Four sectors of 512 bytes make a 2048-byte cluster, so the 10230 bytes written below take
    // five clusters, the last not quite full.
    ASSERT_EQ(Run_Command("mkfs.fat -F 16 -s 4 -C '" + image + "' 16384 >/dev/null").Status, 0);
    Install_Media_Tests::Write_File(directory + "/big",
                                    std::vector<std::uint8_t>(5 * 2048 - 10, 7));
    ASSERT_EQ(Run_Command("mcopy -i '" + image + "' '" + directory + "/big' ::BIG.BIN").Status, 0);
    auto bytes = Read_File(image);
    // The boot sector's little-endian fields locate the root directory behind the reserved sectors
    // and two FATs: 4 reserved and 32 per FAT would give (4 + 64) * 512 = 34816.
    const std::uint32_t reserved = bytes[14] | bytes[15] << 8;
    const std::uint32_t fat_sectors = bytes[22] | bytes[23] << 8;
    const std::uint64_t root_offset = (reserved + 2 * fat_sectors) * 512ull;
    std::uint32_t first = 0;
    // Scans 512 root entries of 32 bytes for the space-padded 8+3 name; bytes 26 and 27 hold the
    // first cluster.
    for (std::uint64_t at = root_offset; at < root_offset + 512 * 32; at += 32)
        if (std::string(bytes.begin() + at, bytes.begin() + at + 11) == "BIG     BIN")
            first = bytes[at + 26] | bytes[at + 27] << 8;
    ASSERT_NE(first, 0u);
    // FAT16 links are two bytes each. The file lies contiguous on the fresh medium, so first + 3
    // is its fourth cluster: with first 2, cluster 5 now leads back to 2 instead of on to 6.
    const std::uint64_t link = reserved * 512ull + (first + 3) * 2;
    bytes[link] = static_cast<std::uint8_t>(first);
    bytes[link + 1] = static_cast<std::uint8_t>(first >> 8);
    Install_Media_Tests::Write_File(image, bytes);

    const auto root = Start(image);
    // The damaged chain does not spoil the listing; the refusal comes when the file itself is
    // asked for.
    ASSERT_EQ(Call(root[D::Entry_Count_Slot], std::vector<Word>{}).Words.at(0), 1u);
    EXPECT_TRUE(Call(root[D::Get_Ordinary_File_Slot], {1}).Is_Error);
    EXPECT_TRUE(Call(root[D::Get_Ordinary_File_Slot], {1}).Is_Error);
    // Entry 1 is no directory and entry 2 is past the end. Both calls must fail without adding to
    // the console text compared below.
    EXPECT_TRUE(Call(root[D::Get_Directory_Slot], {1}).Is_Error);
    EXPECT_TRUE(Call(root[D::Get_Ordinary_File_Slot], {2}).Is_Error);
    // Said once, however often it is asked.
    EXPECT_EQ(console_text, "install media: the cluster chain of file BIG.BIN loops\n");
}

TEST_F(InstallMedia, AMediumThatIsNotFatIsSaidAndHasNothing) {
    const std::string image = Scratch_Directory("media_not_fat") + "/media.img";
    // 64 zeroed sectors lack the 0x55 0xAA that ends a boot sector. The module must still start
    // and publish a root, only an empty one.
    Install_Media_Tests::Write_File(image, std::vector<std::uint8_t>(64 * 512, 0));
    const auto root = Start(image);
    EXPECT_EQ(Call(root[D::Entry_Count_Slot], std::vector<Word>{}).Words.at(0), 0u);
    EXPECT_EQ(console_text,
              "install media: the boot sector has no signature: not a FAT file system\n");
}

} // namespace
