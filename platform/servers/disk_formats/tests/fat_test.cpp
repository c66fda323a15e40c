// The FAT reader against file systems mkfs.fat made and mcopy filled (FAT12, FAT16, FAT32, long
// names as mtools writes them): the tree listed as it was put there and every file read back
// byte for byte; and damaged volumes, each refused with its reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>

#include "install-media/tests/disk_tools.hpp"
#include "platform/servers/disk_formats/fat.hpp"

namespace {

using Install_Media_Tests::Read_File;
using Install_Media_Tests::Run_Command;
using Install_Media_Tests::Scratch_Directory;
using Install_Media_Tests::Write_File;
using Vorn::Platform::Fat::Entry;
using Vorn::Platform::Fat::Fat_Type;
using Vorn::Platform::Fat::File;
using Vorn::Platform::Fat::Volume;
using Vorn::Platform::Sector_Source::Memory_Disk;

// The term i * 131 repeats after 256 bytes, so by itself it would make all 512-byte sectors of a
// file alike. Adding i >> 9 shifts each sector by one: with seed 1, byte 0 is 17 and byte 512 is
// 18. A reader that returns the wrong sector of a file therefore returns wrong bytes. The sectors
// repeat only after 128 KiB, more than the largest file here.
std::vector<std::uint8_t> Pattern(std::size_t size, unsigned seed) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>((i * 131 + seed * 17 + (i >> 9)) & 0xFF);
    return bytes;
}

// A tree of host files put onto an image with mmd and mcopy, as the install media is made.
struct Made_Image {
    std::string Path;
    std::map<std::string, std::vector<std::uint8_t>> Files; // path on the image -> bytes
    // Parents stand before their children, because Make_Image hands the list to mmd in this order.
    std::vector<std::string> Directories;
};

// mkfs.fat with the options, on an image of the size in KiB.
Made_Image Make_Image(const std::string& name, const std::string& options, int kib) {
    // The checks in this function are EXPECT and not ASSERT, because ASSERT returns without a
    // value and so compiles only in functions returning void. After a failed command the rest
    // still runs, and the test fails later as well.
    const std::string directory = Scratch_Directory("fat_" + name);
    Made_Image made;
    made.Path = directory + "/disk.img";
    const auto formatted = Run_Command("mkfs.fat " + options + " -C '" + made.Path + "' " +
                                       std::to_string(kib) + " >/dev/null");
    EXPECT_EQ(formatted.Status, 0) << formatted.Output;
    // The last directory gets no file, so that listing an empty directory is tested too.
    made.Directories = {"vorn", "vorn/install", "vorn/install/bin", "vorn/install/an empty one"};
    for (const auto& d : made.Directories) {
        const auto result = Run_Command("mmd -i '" + made.Path + "' '::" + d + "'");
        EXPECT_EQ(result.Status, 0) << result.Output;
    }
    // The sizes sit at edges: no bytes at all, a single byte, 513 for one byte past a sector, and
    // 70000 for more than one transfer of 65536. The names include one with blanks, one with an
    // extension of four letters and one with UTF-8 bytes beyond ASCII, none of which fits a plain
    // 8.3 name.
    made.Files = {
        {"vorn/install/list", Pattern(700, 1)},
        {"vorn/install/bin/Calden", Pattern(70000, 2)},
        {"vorn/install/bin/Calden.caps", Pattern(31, 3)},
        {"vorn/install/bin/copy_test_a", Pattern(4096, 4)},
        {"vorn/install/bin/A name longer than eight, with blanks.txt", Pattern(9000, 5)},
        {"vorn/install/bin/R\xC3\xA9sum\xC3\xA9 of the install", Pattern(1, 6)},
        {"vorn/install/bin/empty", {}},
        {"README", Pattern(513, 7)},
        {"Read me first.txt", Pattern(20, 8)},
    };
    int n = 0;
    // Writes the bytes to a numbered host file and copies that onto the image, so blanks and
    // slashes in the image path never reach the host's file name. The paths go to the shell in
    // single quotes and so must not contain one. It doesn't add to made.Files; the caller does
    // that for files that stay.
    const auto put = [&](const std::string& path, const std::vector<std::uint8_t>& bytes) {
        const std::string host = directory + "/file" + std::to_string(n++);
        Write_File(host, bytes);
        const auto result =
            Run_Command("mcopy -i '" + made.Path + "' '" + host + "' '::" + path + "'");
        EXPECT_EQ(result.Status, 0) << result.Output;
    };
    for (const auto& [path, bytes] : made.Files)
        put(path, bytes);
    // A file in pieces: mcopy fills the hole a deleted file left, then goes on past the file
    // behind it.
    put("vorn/install/gap", Pattern(9000, 9));
    // This file holds the clusters behind the gap, so that deleting the gap leaves a hole and not
    // just more free space at the end.
    put("vorn/install/after the gap", Pattern(100, 10));
    const auto deleted = Run_Command("mdel -i '" + made.Path + "' '::vorn/install/gap'");
    EXPECT_EQ(deleted.Status, 0) << deleted.Output;
    // Added only after the loop over made.Files has run, since the file is already on the image.
    // The deleted gap is never added, so a reader that lists it fails the count of files.
    made.Files["vorn/install/after the gap"] = Pattern(100, 10);
    // 40000 bytes can't fit into the hole of a 9000-byte file: with 2 KiB clusters the hole is 5
    // clusters and this file needs 20.
    made.Files["vorn/install/in pieces"] = Pattern(40000, 11);
    put("vorn/install/in pieces", made.Files["vorn/install/in pieces"]);
    return made;
}

// The whole tree as the reader sees it: directories and the bytes of every file.
struct Read_Tree {
    // Keyed by the path without a leading slash, as in Made_Image, so the two maps compare
    // directly.
    std::map<std::string, std::vector<std::uint8_t>> Files;
    std::vector<std::string> Directories;
};

// Goes down depth first and adds what it finds to the tree. A failed ASSERT returns only from the
// current call: the callers go on with their next entries, and the tree stays incomplete.
void Walk(Volume& volume, const std::vector<Entry>& entries, const std::string& prefix,
          Read_Tree& tree) {
    for (const Entry& entry : entries) {
        const std::string path = prefix.empty() ? entry.Name : prefix + "/" + entry.Name;
        if (entry.Is_Directory) {
            tree.Directories.push_back(path);
            std::vector<Entry> inside;
            ASSERT_TRUE(volume.List(entry, inside)) << volume.Problem();
            Walk(volume, inside, path, tree);
            continue;
        }
        File file;
        ASSERT_TRUE(volume.Open_File(entry, file)) << volume.Problem();
        // Reads that cross clusters, and reads of the largest transfer, which span runs of
        // clusters and the gaps between them.
        std::vector<std::uint8_t> bytes;
        // Two passes over the same file. 3000 is no multiple of a sector, so reads begin and end
        // inside sectors and clusters; 65536 takes many clusters at once. The order matters, as
        // the second pass is compared with the first.
        for (const std::size_t size : {std::size_t{3000}, std::size_t{65536}}) {
            std::vector<std::uint8_t> read;
            std::vector<std::uint8_t> buffer(size);
            // The bytes gathered so far are the next offset. For 70000 bytes, full reads of 65536
            // give 65536, then 4464, then 0, which ends the loop. A negative result ends it too,
            // so a failed read shows up as a wrong size below.
            for (std::int64_t n; (n = volume.Read(file, read.size(), buffer)) > 0;)
                read.insert(read.end(), buffer.begin(), buffer.begin() + n);
            EXPECT_EQ(read.size(), entry.Size) << path << ", reads of " << size;
            // The first pass has nothing to be compared with, as bytes is still empty.
            if (size != 3000) {
                EXPECT_TRUE(read == bytes) << path << ": reads of " << size << " differ";
            }
            bytes = std::move(read);
        }
        tree.Files[path] = bytes;
    }
}

// Options tell mkfs.fat which FAT to make, and Type is what the reader must find out from the
// volume by itself.
struct Format_Case {
    const char* Name;
    const char* Options;
    int Kib;
    Fat_Type Type;
};

TEST(Fat, TreesMtoolsWroteAreReadBackByteForByte) {
    // The FAT type follows from the number of clusters: below 4085 is FAT12, below 65525 FAT16,
    // above that FAT32. 16384 KiB in 2 KiB clusters give at most 8192, well inside FAT16. FAT32
    // needs the 40000 KiB with one sector per cluster, about 78000 clusters. Change size and
    // options only together.
    const std::vector<Format_Case> cases{
        {"fat12", "-F 12", 2048, Fat_Type::FAT12},
        {"fat16", "-F 16 -s 4", 16384, Fat_Type::FAT16},
        {"fat32", "-F 32 -s 1", 40000, Fat_Type::FAT32},
    };
    for (const Format_Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const Made_Image made = Make_Image(c.Name, c.Options, c.Kib);
        // The image is declared before the disk and the disk before the volume, so each one
        // outlives what is built on it.
        const std::vector<std::uint8_t> image = Read_File(made.Path);
        Memory_Disk disk(image);
        Volume volume(disk);
        ASSERT_TRUE(volume.Open()) << volume.Problem();
        EXPECT_EQ(volume.Type(), c.Type);
        std::vector<Entry> root;
        ASSERT_TRUE(volume.List_Root(root)) << volume.Problem();
        Read_Tree tree;
        Walk(volume, root, "", tree);
        // Walk lists directories in the order they stand on the disk, which need not be the order
        // of made.Directories.
        std::sort(tree.Directories.begin(), tree.Directories.end());
        std::vector<std::string> directories = made.Directories;
        std::sort(directories.begin(), directories.end());
        EXPECT_EQ(tree.Directories, directories);
        // The equal count rules out extra files, such as the deleted one; the loop below then
        // finds missing or differing ones. Together they prove the two sets equal.
        ASSERT_EQ(tree.Files.size(), made.Files.size());
        for (const auto& [path, bytes] : made.Files) {
            SCOPED_TRACE(path);
            const auto found = tree.Files.find(path);
            ASSERT_NE(found, tree.Files.end());
            EXPECT_TRUE(found->second == bytes) << "the bytes read differ from the file";
        }
    }
}

// The boot sector's numbers of an image, to find the bytes a damage case changes.
struct Layout_Of {
    std::uint32_t Bytes_Per_Sector, Cluster_Size, Reserved, Fats, Fat_Sectors, Root_Entries;
    std::uint64_t Data_Offset;

    // Reads the little-endian fields at their fixed offsets: bytes 00 02 at offset 11 give 0 | 2
    // << 8 = 512. The FAT size at offset 22 and the root entry count at 17 are zero on FAT32, so
    // this layout holds for FAT12 and FAT16 only.
    explicit Layout_Of(const std::vector<std::uint8_t>& image) {
        Bytes_Per_Sector = image[11] | image[12] << 8;
        Cluster_Size = image[13] * Bytes_Per_Sector;
        Reserved = image[14] | image[15] << 8;
        Fats = image[16];
        Root_Entries = image[17] | image[18] << 8;
        Fat_Sectors = image[22] | image[23] << 8;
        Data_Offset = (std::uint64_t{Reserved} + Fats * Fat_Sectors) * Bytes_Per_Sector +
                      std::uint64_t{Root_Entries} * 32;
    }
    // Byte offset of the cluster's entry in the first FAT; the other copies stay as they were. Two
    // bytes per entry is right for FAT16 alone, as FAT12 packs its entries into 12 bits.
    std::uint64_t Fat16_Entry(std::uint32_t cluster) const {
        return std::uint64_t{Reserved} * Bytes_Per_Sector + cluster * 2;
    }
    // On FAT12 and FAT16 the root directory is a fixed area right behind the last FAT, not a
    // cluster chain.
    std::uint64_t Root() const {
        return std::uint64_t{Reserved + Fats * Fat_Sectors} * Bytes_Per_Sector;
    }
};

// The 32-byte directory entry of the short name in the root directory.
std::uint8_t* Root_Entry(std::vector<std::uint8_t>& image, const Layout_Of& layout,
                         const char (&short_name)[12]) {
    for (std::uint32_t i = 0; i < layout.Root_Entries; ++i) {
        std::uint8_t* e = &image[layout.Root() + i * 32];
        // A short name is 8 characters and 3 of extension, padded with blanks and without the dot:
        // BIG.BIN is stored as "BIG     BIN". The parameter's type of 12 characters, with the
        // final zero, lets only names of this length compile.
        if (std::memcmp(e, short_name, 11) == 0)
            return e;
    }
    ADD_FAILURE() << "no entry " << short_name;
    // The failure is already recorded; the first entry is returned so that the caller still writes
    // inside the image.
    return &image[layout.Root()];
}

void Put16(std::uint8_t* at, std::uint32_t v) {
    at[0] = static_cast<std::uint8_t>(v);
    at[1] = static_cast<std::uint8_t>(v >> 8);
}
// Put16 keeps only the low 16 bits, so the value can be passed whole for its lower half: 3000
// becomes B8 0B 00 00.
void Put32(std::uint8_t* at, std::uint32_t v) {
    Put16(at, v);
    Put16(at + 2, v >> 16);
}
// The low half of the cluster number, which is all of it on FAT16; FAT32 keeps a high half at
// offset 20.
std::uint32_t First_Cluster(const std::uint8_t* e) {
    return e[26] | e[27] << 8;
}

struct Damage {
    const char* What;
    std::function<void(std::vector<std::uint8_t>&, const Layout_Of&)> Apply;
    const char* Problem;
    bool Fails_Listing; // the root directory itself is refused, not the file
};

TEST(Fat, DamagedVolumesAreRefusedWithTheirReason) {
    // A FAT16 volume of 2 KiB clusters holding one file of five clusters, "BIG.BIN".
    const std::string directory = Scratch_Directory("fat_damaged");
    const std::string path = directory + "/disk.img";
    ASSERT_EQ(Run_Command("mkfs.fat -F 16 -s 4 -C '" + path + "' 16384 >/dev/null").Status, 0);
    // 10140 bytes: five clusters, with the last one not full.
    Write_File(directory + "/big", Pattern(5 * 2048 - 100, 9));
    ASSERT_EQ(Run_Command("mcopy -i '" + path + "' '" + directory + "/big' ::BIG.BIN").Status, 0);
    const std::vector<std::uint8_t> good = Read_File(path);
    const Layout_Of layout(good);
    // The cases below count in clusters of 2048 bytes and take the file to lie in one run, so that
    // first + 2 is its third cluster.
    ASSERT_EQ(layout.Cluster_Size, 2048u);

    const std::vector<Damage> cases{
        {"a chain that loops",
         [](auto& image, const Layout_Of& l) {
             std::uint8_t* e = Root_Entry(image, l, "BIG     BIN");
             const std::uint32_t first = First_Cluster(e);
             // The third cluster now leads back to the first, so following the chain to its end
             // mark would never finish.
             Put16(&image[l.Fat16_Entry(first + 2)], first);
         },
         "the cluster chain of file BIG.BIN loops", false},
        {"a chain that leaves the disk",
         [](auto& image, const Layout_Of& l) {
             std::uint8_t* e = Root_Entry(image, l, "BIG     BIN");
             // 0xFFF0 is below the end marks, which begin at 0xFFF8, so it reads as a cluster
             // number, far past the 8192 clusters the volume can have at most.
             Put16(&image[l.Fat16_Entry(First_Cluster(e) + 1)], 0xFFF0);
         },
         "the cluster chain of file BIG.BIN leaves the disk", false},
        {"a first cluster past the disk",
         [](auto& image, const Layout_Of& l) {
             Put16(Root_Entry(image, l, "BIG     BIN") + 26, 0xFFEE);
         },
         "the cluster chain of file BIG.BIN leaves the disk", false},
        {"a chain longer than its file",
         [](auto& image, const Layout_Of& l) {
             // Offset 28 is the file size. 3000 bytes need two clusters, but the chain still has
             // five.
             Put32(Root_Entry(image, l, "BIG     BIN") + 28, 3000);
         },
         "the cluster chain of file BIG.BIN runs past its size", false},
        {"a chain shorter than its file",
         [](auto& image, const Layout_Of& l) {
             // 20000 bytes need ten clusters, and the chain ends after five.
             Put32(Root_Entry(image, l, "BIG     BIN") + 28, 20000);
         },
         "the cluster chain of file BIG.BIN ends before its size", false},
        {"a chain reaching a free cluster",
         [](auto& image, const Layout_Of& l) {
             std::uint8_t* e = Root_Entry(image, l, "BIG     BIN");
             Put16(&image[l.Fat16_Entry(First_Cluster(e) + 3)], 0);
         },
         "the cluster chain of file BIG.BIN reaches a free cluster", false},
        {"a short name of control bytes",
         [](auto& image, const Layout_Of& l) {
             std::uint8_t* e = Root_Entry(image, l, "BIG     BIN");
             // Byte 0 stays as it is, because 0x00 and 0xE5 there mark a free or deleted entry.
             // The entry is looked up first, since its name no longer matches afterwards.
             e[1] = 0x07;
             e[2] = 0x1B;
         },
         "a name in the root directory has control bytes", true},
        {"a boot sector without its signature",
         [](auto& image, const Layout_Of&) { image[510] = 0; },
         "the boot sector has no signature: not a FAT file system", true},
        {"a volume larger than its disk",
         [](auto& image, const Layout_Of&) {
             // The 32-bit sector count at offset 32 counts only while the 16-bit one at offset 19
             // is zero, so both are set. The image itself has 32768 sectors.
             Put32(&image[32], 0x00FFFFFF);
             Put16(&image[19], 0);
         },
         "the file system is larger than its disk", true},
        {"sectors per cluster of 3", [](auto& image, const Layout_Of&) { image[13] = 3; },
         "the boot sector's sectors per cluster are wrong", true},
    };
    for (const Damage& damage : cases) {
        SCOPED_TRACE(damage.What);
        std::vector<std::uint8_t> image = good;
        // The layout comes from the undamaged image, so its offsets hold even when a case changes
        // the boot sector.
        damage.Apply(image, layout);
        Memory_Disk disk(image);
        Volume volume(disk);
        std::vector<Entry> root;
        // Damage to the boot sector stops Open and damage to a root name stops List_Root; either
        // way the reason is read from Problem.
        if (!volume.Open() || !volume.List_Root(root)) {
            EXPECT_TRUE(damage.Fails_Listing) << volume.Problem();
            EXPECT_EQ(volume.Problem(), damage.Problem);
            continue;
        }
        // Reached only when the root was listed, so a case that should have failed earlier is
        // caught here.
        EXPECT_FALSE(damage.Fails_Listing);
        ASSERT_EQ(root.size(), 1u);
        File file;
        EXPECT_FALSE(volume.Open_File(root[0], file));
        EXPECT_EQ(volume.Problem(), damage.Problem);
    }
}

TEST(Fat, ALongNameOfControlBytesIsRefused) {
    const Made_Image made = Make_Image("fat_control_long", "-F 12", 1024);
    std::vector<std::uint8_t> image = Read_File(made.Path);
    // Root and Root_Entries are valid on FAT12 as well; Fat16_Entry would not be.
    const Layout_Of layout(image);
    // "Read me first.txt" has a long name: put a control character into its first piece.
    bool changed = false;
    for (std::uint32_t i = 0; i < layout.Root_Entries && !changed; ++i) {
        std::uint8_t* e = &image[layout.Root() + i * 32];
        // Skips free and deleted entries. Attributes 0x0F mark a piece of a long name; the mask
        // drops the two reserved upper bits.
        if (e[0] != 0 && e[0] != 0xE5 && (e[11] & 0x3F) == 0x0F) {
            // Long-name characters are 16-bit units from offset 1, so bytes 3 and 4 are the second
            // one, which becomes a tab. The piece's checksum covers the short name only and still
            // matches, so it can't be what refuses the name.
            e[3] = 0x09;
            e[4] = 0;
            changed = true;
        }
    }
    if (!changed)
        GTEST_SKIP() << "mtools wrote no long name into the root";
    Memory_Disk disk(image);
    Volume volume(disk);
    ASSERT_TRUE(volume.Open()) << volume.Problem();
    std::vector<Entry> root;
    EXPECT_FALSE(volume.List_Root(root));
    EXPECT_EQ(volume.Problem(), "a name in the root directory has control bytes");
}

} // namespace

namespace {

// A date packs the years since 1980, the month and the day as year << 9 | month << 5 | day, and a
// time packs hour << 11 | minute << 5 | seconds / 2. So 44 is 2024, and the last 29 of the time is
// 58 seconds. The leap day checks the day count.
TEST(Fat, DatesAndTimesAreReadAsUtcNanoseconds) {
    using Vorn::Platform::Fat::Time_Of;
    // 2024-02-29 13:45:58 and 1980-01-01 00:00:00.
    EXPECT_EQ(Time_Of(44 << 9 | 2 << 5 | 29, 13 << 11 | 45 << 5 | 29),
              1709214358ull * 1'000'000'000);
    EXPECT_EQ(Time_Of(0 << 9 | 1 << 5 | 1, 0), 315532800ull * 1'000'000'000);
    EXPECT_EQ(Time_Of(0, 0), 0u);                     // no date
    // The month field has four bits and can hold 13 to 15; such a date gives 0 and doesn't roll
    // over into the next year.
    EXPECT_EQ(Time_Of(44 << 9 | 13 << 5 | 1, 0), 0u); // month 13
}

} // namespace
