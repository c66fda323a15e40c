// hd0's boot partition: the FAT16 reader over damaged images, the boot-set writer switching
// slots or leaving the old one, the MBR overlay and the loader images.
#include <gtest/gtest.h>

#include "programs/restore/boot_disk.hpp"
#include "programs/restore/tests/memory_media.hpp"

namespace Restore_Tests {
namespace {

namespace Boot = Restore::Boot_Disk;

// What the reader prints for a partition it cannot use as two boot sets. The damaged layouts and
// the devices of a wrong size below must give exactly these lines, whatever their fault.
const std::vector<std::string> One_Set{
    "restore: hd0's boot partition has one boot set, not two, as",
    "restore: on a disk installed before Vorn could be updated.",
    "restore: It can only be installed again"};

// Holds what one read gave, so that a test can look at the answer, the disk and the printed lines
// together.
struct Read_Result {
    bool Usable = false;
    Boot::Boot_Disk Disk;
    std::vector<std::string> Lines;
};

// The sink lives only during the call, so its lines are copied into the result before it goes.
Read_Result Read(Memory_Device& device) {
    Restore::Console::Writer console;
    Recording_Sink sink;
    console.Open(sink);
    Read_Result result;
    result.Usable = Boot::Read_Boot_Partition(&device, console, result.Disk);
    result.Lines = sink.Lines();
    return result;
}

// The device is gone once this returns; tests that read or write the disk afterwards keep a device
// of their own and use the overload above.
Read_Result Read(const Fat_Layout& layout) {
    Memory_Device device(4096, Make_Fat_Image(layout).Bytes);
    return Read(device);
}

TEST(RestoreBootPartition, AGoodPartitionGivesBothSlotsTheMenuAndTheVersion) {
    const Fat_Image image = Make_Fat_Image({});
    Memory_Device device(4096, image.Bytes);
    const Read_Result result = Read(device);
    ASSERT_TRUE(result.Usable);
    EXPECT_EQ(result.Lines, std::vector<std::string>{"restore: hd0 boots Vorn 0.4.1 from slot a"});
    EXPECT_EQ(result.Disk.Menu.First_Block, image.Menu.First_Block);
    EXPECT_EQ(result.Disk.Menu.Block_Count, 1u);
    EXPECT_EQ(result.Disk.Slot_A.First_Block, image.Slot_A.First_Block);
    EXPECT_EQ(result.Disk.Slot_B.First_Block, image.Slot_B.First_Block);
    // A slot of 4 MiB in blocks of 4096 bytes: 4194304 / 4096 = 1024.
    EXPECT_EQ(result.Disk.Slot_B.Block_Count, 1024u);
    EXPECT_EQ(result.Disk.Current_Slot, 0);
}

TEST(RestoreBootPartition, DamagedPartitionsHaveOneBootSet) {
    struct Case {
        std::string what;
        Fat_Layout layout;
    };
    // 16384 sectors of 512 bytes are 8 MiB, which gives at most 2048 clusters of 4 KiB, too few
    // for FAT16. The slots shrink to 1 MiB because two of 4 MiB would fill the partition by
    // themselves.
    Fat_Layout fat12;
    fat12.Total_Sectors = 16384; // 2 k clusters of 4 KiB
    fat12.Slot_Bytes = 1024 * 1024;
    // With one sector in each cluster, 80000 sectors leave more clusters than FAT16 can number,
    // even after the FATs are taken off.
    Fat_Layout fat32;
    fat32.Total_Sectors = 80000;
    fat32.Sectors_Per_Cluster = 1; // more than 65524 clusters
    Fat_Layout big_sectors;
    big_sectors.Bytes_Per_Sector = 4096;
    Fat_Layout broken;
    broken.Break_Slot_A_Run = true;
    Fat_Layout no_b;
    no_b.Omit_Slot_B = true;
    Fat_Layout long_version;
    // One character more than the 32 that a version may have; the test after this one reads a
    // version of exactly 32.
    long_version.Menu = "# vorn-boot-set a " + std::string(33, 'v') + "\n";
    Fat_Layout no_header;
    // The header is well formed apart from its slot letter, which has to be a or b.
    no_header.Menu = "# vorn-boot-set c 0.4.1\n";
    Fat_Layout empty_version;
    empty_version.Menu = "# vorn-boot-set b \n";
    Fat_Layout control_byte;
    control_byte.Menu = "# vorn-boot-set a 0.4\x01\n";
    const std::vector<Case> cases{
        {"FAT12", fat12},
        {"FAT32", fat32},
        {"4096-byte sectors", big_sectors},
        {"A.TAR's clusters not consecutive", broken},
        {"no B.TAR", no_b},
        {"a version of 33 characters", long_version},
        {"slot c", no_header},
        {"an empty version", empty_version},
        {"a control byte in the version", control_byte},
    };
    // Each layout is read from a fresh device, and what names the case in a failure's message.
    for (const Case& c : cases) {
        const Read_Result result = Read(c.layout);
        EXPECT_FALSE(result.Usable) << c.what;
        EXPECT_EQ(result.Lines, One_Set) << c.what;
    }
    // Boot sector fields no maker would write.
    struct Patch {
        std::string what;
        std::size_t at;
        std::uint8_t value;
    };
    // Each patch changes one byte of a good boot sector. Byte 35 is the top byte of the 32-bit
    // sector count, so a 1 there means at least 16777216 sectors. Byte 15 is the high byte of the
    // reserved sector count, so 0x7F puts the first FAT at sector 32512 or later.
    for (const Patch& p : std::vector<Patch>{{"no sectors per cluster", 13, 0},
                                             {"no FATs", 16, 0},
                                             {"more total sectors than 16#7FFFFF#", 35, 1},
                                             {"a FAT past the partition", 15, 0x7F}}) {
        Fat_Image image = Make_Fat_Image({});
        // The 32-bit count is used only while the 16-bit one at bytes 19 and 20 is zero; without
        // this the patched byte would have no effect.
        if (p.at == 35)
            image.Bytes[19] = image.Bytes[20] = 0; // the 32-bit count holds
        image.Bytes[p.at] = p.value;
        Memory_Device device(4096, image.Bytes);
        const Read_Result result = Read(device);
        EXPECT_FALSE(result.Usable) << p.what;
        // Only that something is printed is checked here, not which line.
        EXPECT_FALSE(result.Lines.empty()) << p.what;
    }
}

TEST(RestoreBootPartition, VersionsOfUpToThirtyTwoPrintableCharactersAreRead) {
    Fat_Layout layout;
    // 31 tildes and an exclamation mark make 32 characters, the longest version allowed. The
    // different last character shows that the end is not cut off, and the line feed after it shows
    // where the version stops.
    layout.Menu = "# vorn-boot-set b " + std::string(31, '~') + "!\nmenuentry";
    const Read_Result result = Read(layout);
    ASSERT_TRUE(result.Usable);
    EXPECT_EQ(result.Disk.Current_Slot, 1);
    EXPECT_EQ(result.Disk.Version_Text(), std::string(31, '~') + "!");
}

TEST(RestoreBootPartition, AFailedReadOrAPartitionTooSmallIsAReadError) {
    const Fat_Image image = Make_Fat_Image({});
    Memory_Device device(4096, image.Bytes);
    // The boot sector stays readable and only the menu's block fails, so the answer is a read
    // error and not the lines for a partition with one boot set.
    device.Failing_Reads.insert(image.Menu.First_Block);
    EXPECT_EQ(Read(device).Lines,
              std::vector<std::string>{"restore: cannot read hd0's boot partition"});
    // The boot sector claims more sectors than the device has blocks: refused before reading.
    std::vector<std::uint8_t> cut = image.Bytes;
    // Half the bytes are cut away while the boot sector still states the full size.
    cut.resize(cut.size() / 2);
    Memory_Device small(4096, cut);
    EXPECT_EQ(Read(small).Lines, One_Set);
    // A device of 512-byte blocks is not a boot partition restore reads.
    Memory_Device sectors(512, image.Bytes);
    EXPECT_EQ(Read(sectors).Lines, One_Set);
}

// An update's write of the boot set over the slot hd0 does not boot.
struct Update {
    // Image comes before Device because Device is built from its bytes, and members are
    // initialized in the order they are declared.
    Fat_Image Image = Make_Fat_Image({});
    Memory_Device Device{4096, Image.Bytes};
    Memory_Tree Tree;
    Restore::Console::Writer Console;
    Recording_Sink Sink;
    Boot::Boot_Disk Disk;

    // The partition is read first, so that Disk knows slot a is current and its version is 0.4.1;
    // Write relies on both. The console has to be open before that, as the read prints a line.
    Update() {
        Console.Open(Sink);
        EXPECT_TRUE(Boot::Read_Boot_Partition(&Device, Console, Disk));
        Tree.Add_File("/vorn/install/boot/grub-b.cfg",
                      Menu("# vorn-boot-set b 0.5.0-dev\nmenuentry \"Previous: Vorn "
                           "@PREVIOUS_VERSION@\" { (@PREVIOUS_VERSION@) }\n"));
        // 10000 bytes take three blocks of 4096: two full ones and 1808 bytes in the third.
        Tree.Add_File("/vorn/install/boot/boot-set.tar", std::vector<std::uint8_t>(10000, 'N'));
    }
    // Makes a template of exactly one block, the size the writer demands, filled up with line
    // feeds. The text must not be longer than 4096 bytes, or the copy would run past the vector.
    static std::vector<std::uint8_t> Menu(const std::string& text) {
        std::vector<std::uint8_t> menu(4096, '\n');
        std::copy(text.begin(), text.end(), menu.begin());
        return menu;
    }
    // Media and reader are made anew for the call, over the tree and device as the test has left
    // them, so damage done just before is seen.
    bool Write() {
        Restore::Media::Media media(Tree, Console);
        Boot::Partition_Reader reader(Device);
        return Boot::Write_Boot_Set(Device, Disk, &reader, media, Console);
    }
    // Needs the line that the constructor's read printed: erasing from an empty list is not
    // allowed.
    std::vector<std::string> Written_Lines() {
        std::vector<std::string> lines = Sink.Lines();
        lines.erase(lines.begin()); // the read's own line
        return lines;
    }
    // Taken from the device and not from Image, which keeps the bytes as they were before the
    // update.
    std::string Menu_Text() {
        const auto at = Device.Bytes().begin() + Image.Menu.First_Block * 4096;
        return std::string(at, at + 4096);
    }
};

TEST(RestoreBootSet, ANewSetGoesToTheOtherSlotAndTheMenuBootsIt) {
    Update update;
    const std::string old_menu = update.Menu_Text();
    ASSERT_TRUE(update.Write());
    EXPECT_EQ(
        update.Written_Lines(),
        (std::vector<std::string>{
            "restore: writing Vorn 0.5.0-dev to slot b", "restore: wrote the boot set: 3 blocks",
            "restore: hd0 boots Vorn 0.5.0-dev, and its menu has Previous: Vorn 0.4.1"}));
    // Slot b holds the set, its last block padded with zeros; slot a is untouched.
    const auto& bytes = update.Device.Bytes();
    const std::size_t b = update.Image.Slot_B.First_Block * 4096;
    EXPECT_EQ(bytes[b], 'N');
    EXPECT_EQ(bytes[b + 9999], 'N');
    // The set ends at byte 10000 and its third block at 12288; the bytes between are padding, not
    // what was in the slot before.
    EXPECT_EQ(bytes[b + 10000], 0);
    EXPECT_EQ(bytes[b + 12288], 'B'); // past the set's blocks the old slot stays
    EXPECT_EQ(bytes[update.Image.Slot_A.First_Block * 4096], 'A');
    const std::string menu = update.Menu_Text();
    // Both placeholders of 18 characters become the 5 of 0.4.1, so the text is 26 bytes shorter
    // and the block is filled up with line feeds.
    EXPECT_TRUE(menu.starts_with("# vorn-boot-set b 0.5.0-dev\nmenuentry \"Previous: Vorn 0.4.1\" "
                                 "{ (0.4.1) }\n\n"));
    EXPECT_EQ(menu.size(), 4096u);
    // Read again, hd0 now boots slot b.
    const Read_Result again = Read(update.Device);
    // A second read from the device proves that the menu written is one the reader accepts, not
    // only that its text looks right.
    ASSERT_TRUE(again.Usable);
    EXPECT_EQ(again.Disk.Current_Slot, 1);
    EXPECT_EQ(again.Disk.Version_Text(), "0.5.0-dev");
    EXPECT_NE(menu, old_menu);
}

// The lines show how far each write got. A fault in the template ends it before slot b is touched,
// with "hd0 is unchanged"; a fault in the set comes after the "writing" line. In both the menu
// must keep its bytes, since it decides which slot boots.
TEST(RestoreBootSet, AFailedWriteOrReadLeavesTheOldSlotAndMenu) {
    struct Case {
        std::string what;
        std::function<void(Update&)> damage;
        std::vector<std::string> lines;
    };
    const std::string not_written =
        "restore: the boot set was not written; hd0 still boots Vorn 0.4.1";
    const std::string writing = "restore: writing Vorn 0.5.0-dev to slot b";
    const std::vector<Case> cases{
        {"a failed block write",
         [](Update& u) { u.Device.Failing_Writes.insert(u.Image.Slot_B.First_Block + 1); },
         {writing, not_written}},
        {"a read that fails part-way",
         [](Update& u) { u.Tree.Fail_Reads_After("/vorn/install/boot/boot-set.tar", 5000); },
         {writing, not_written}},
        {"a file that ends before its size",
         [](Update& u) { u.Tree.Announce_Size("/vorn/install/boot/boot-set.tar", 20000); },
         {writing, not_written}},
        {"a set one byte bigger than the slot",
         [](Update& u) {
             // One byte over the slot's 4 MiB; a set of exactly 4 MiB is accepted by the next
             // test.
             u.Tree.Add_File("/vorn/install/boot/boot-set.tar",
                             std::vector<std::uint8_t>(4 * 1024 * 1024 + 1, 'N'));
         },
         {writing, "restore: /vorn/install/boot/boot-set.tar is bigger than a slot", not_written}},
        {"no boot set",
         [](Update& u) {
             // The whole tree is replaced, so the template has to be added again: without it the
             // write would stop there and never look for the set.
             u.Tree = Memory_Tree();
             u.Tree.Add_File("/vorn/install/boot/grub-b.cfg",
                             Update::Menu("# vorn-boot-set b x\n"));
         },
         {writing, "boot-set.tar: no such file or directory",
          "restore: cannot find /vorn/install/boot/boot-set.tar", not_written}},
        {"a template that is not one block",
         [](Update& u) {
             u.Tree.Add_File("/vorn/install/boot/grub-b.cfg", std::string("# vorn-boot-set b\n"));
         },
         {"restore: /vorn/install/boot/grub-b.cfg is missing, or isn't one block",
          "restore: hd0 is unchanged"}},
        {"a template that cannot be read",
         [](Update& u) { u.Tree.Fail_Reads_After("/vorn/install/boot/grub-b.cfg", 100); },
         {"restore: cannot read /vorn/install/boot/grub-b.cfg", "restore: hd0 is unchanged"}},
        {"a template with no room for the version",
         [](Update& u) {
             // The block is full apart from the placeholder: 4096 - 18 + 32 = 4110 bytes, 14 more
             // than fit. With line feeds at the end, as Menu leaves them, the case would not be as
             // plain.
             std::vector<std::uint8_t> full(4096, 'x');
             std::copy_n("@PREVIOUS_VERSION@", 18, full.begin() + 100);
             u.Tree.Add_File("/vorn/install/boot/grub-b.cfg", full);
             u.Disk.Version_Length = 32; // longer than the placeholder it replaces
         },
         {"restore: /vorn/install/boot/grub-b.cfg has no room for the version",
          "restore: hd0 is unchanged"}},
    };
    for (const Case& c : cases) {
        // A new Update for each case keeps one case's damage out of the next. The damage is done
        // after the constructor's read, so only the write meets it.
        Update update;
        const std::string old_menu = update.Menu_Text();
        c.damage(update);
        EXPECT_FALSE(update.Write()) << c.what;
        EXPECT_EQ(update.Written_Lines(), c.lines) << c.what;
        EXPECT_TRUE(update.Menu_Text() == old_menu) << c.what;
        // The slot and version come from the device again, because a case may have changed
        // update.Disk in memory, as the one with the long version does.
        const Read_Result again = Read(update.Device);
        EXPECT_EQ(again.Disk.Current_Slot, 0) << c.what;
        EXPECT_EQ(again.Disk.Version_Text(), "0.4.1") << c.what;
        // The failed paths must close the files they opened too.
        EXPECT_EQ(update.Tree.Open_Count(), 0) << c.what;
    }
}

TEST(RestoreBootSet, ASetOfExactlyTheSlotsSizeIsWrittenWhole) {
    Update update;
    update.Tree.Add_File("/vorn/install/boot/boot-set.tar",
                         std::vector<std::uint8_t>(4 * 1024 * 1024, 'N'));
    ASSERT_TRUE(update.Write());
    EXPECT_EQ(update.Written_Lines()[1], "restore: wrote the boot set: 1024 blocks");
}

TEST(RestoreBootSet, AFailedMenuWriteIsReported) {
    Update update;
    // The set itself is written without trouble and only the menu's block fails. That is a
    // different end from a failed set: the line no longer says that hd0 still boots the old
    // version.
    update.Device.Failing_Writes.insert(update.Image.Menu.First_Block);
    EXPECT_FALSE(update.Write());
    EXPECT_EQ(update.Written_Lines().back(), "restore: the menu was not written; hd0 may not boot");
}

TEST(RestoreMenu, PlaceholdersAreReplacedWhereTheyFit) {
    // The builds below share this output block, so each check has to come before the next build
    // overwrites it.
    std::array<std::uint8_t, 4096> menu{};
    const auto build = [&](const std::string& text) {
        std::vector<std::uint8_t> bytes(4096, '\n');
        std::copy(text.begin(), text.end(), bytes.begin());
        return Boot::Build_Menu(bytes, "0.4.1", menu);
    };
    ASSERT_TRUE(build("x @PREVIOUS_VERSION@ y @PREVIOUS_VERSION@\n"));
    // The text is 15 characters long after the replacements; the five line feeds are its own and
    // the first four of the filling.
    EXPECT_EQ(std::string(menu.begin(), menu.begin() + 20), "x 0.4.1 y 0.4.1\n\n\n\n\n");
    // A placeholder that begins at position 4080 or later is copied as it stands.
    std::vector<std::uint8_t> late(4096, '\n');
    // Positions count from 1, the iterator from 0. From index 4078 the 18 characters end exactly
    // at 4096, so this is the last place where a whole placeholder fits.
    std::copy_n("@PREVIOUS_VERSION@", 18, late.begin() + 4078); // position 4079: replaced
    ASSERT_TRUE(Boot::Build_Menu(late, "0.4.1", menu));
    EXPECT_EQ(std::string(menu.begin() + 4078, menu.begin() + 4083), "0.4.1");
    std::fill(late.begin(), late.end(), '\n');
    // From index 4079 only 17 characters are left, so the closing @ has no room; the bytes must
    // come through unchanged.
    std::copy_n("@PREVIOUS_VERSION", 17, late.begin() + 4079); // position 4080, cut short
    ASSERT_TRUE(Boot::Build_Menu(late, "0.4.1", menu));
    EXPECT_EQ(menu[4079], '@');
    // Template bytes left over once the block is full are refused.
    std::vector<std::uint8_t> full(4096, 'x');
    // The placeholder and 4078 bytes of x fill the template. A version of 19 characters makes 4097
    // bytes and is refused; one of 18 makes 4096 and just fits.
    std::copy_n("@PREVIOUS_VERSION@", 18, full.begin());
    EXPECT_FALSE(Boot::Build_Menu(full, std::string(19, 'v'), menu));
    EXPECT_TRUE(Boot::Build_Menu(full, std::string(18, 'v'), menu));
}

// An open console over an empty tree; each test adds only the image files it needs.
struct Loader {
    Memory_Tree Tree;
    Restore::Console::Writer Console;
    Recording_Sink Sink;
    Loader() { Console.Open(Sink); }
};

TEST(RestoreMbr, BootImageCoversTheFirst440BytesOnly) {
    struct Case {
        std::size_t image_size;
        std::string line;
    };
    // 439 and 440 lie on either side of the smallest size accepted. At 512 the image has bytes for
    // the whole sector, which shows that those past 440 are not used.
    for (const Case& c : std::vector<Case>{{439, "restore: boot.img is too short"},
                                           {440, "restore: wrote the MBR"},
                                           {512, "restore: wrote the MBR"}}) {
        Loader loader;
        loader.Tree.Add_File("/vorn/install/boot/boot.img",
                             std::vector<std::uint8_t>(c.image_size, 0xB1));
        Memory_Device hd0(512, 8);
        // The disk is filled with a value the image does not contain, so each byte checked tells
        // whether it was written.
        std::fill(hd0.Bytes().begin(), hd0.Bytes().end(), 0x77);
        Restore::Media::Media media(loader.Tree, loader.Console);
        Boot::Write_Mbr(&hd0, media, loader.Console);
        EXPECT_EQ(loader.Sink.Lines(), std::vector<std::string>{c.line});
        // An image that is too short must leave even the first byte alone: nothing is written in
        // part.
        const std::uint8_t first = c.image_size >= 440 ? 0xB1 : 0x77;
        EXPECT_EQ(hd0.Bytes()[0], first);
        EXPECT_EQ(hd0.Bytes()[439], first);
        EXPECT_EQ(hd0.Bytes()[440], 0x77); // disk signature and partition table stay
        EXPECT_EQ(hd0.Bytes()[511], 0x77);
    }
    Loader no_disk;
    // The image is long enough here, so the failure comes from the missing disk alone.
    no_disk.Tree.Add_File("/vorn/install/boot/boot.img", std::vector<std::uint8_t>(512));
    Restore::Media::Media media(no_disk.Tree, no_disk.Console);
    Boot::Write_Mbr(nullptr, media, no_disk.Console);
    EXPECT_EQ(no_disk.Sink.Lines(), std::vector<std::string>{"restore: cannot write the MBR"});
}

TEST(RestoreLoaderImages, ImagesAreCopiedFromBlockZeroOrReportedAsTheyFail) {
    struct Case {
        std::string what;
        std::size_t size;
        std::uint64_t blocks;
        int failing_write; // -1: none
        std::string line;
    };
    // The partition has 4 blocks of 512 bytes. 1500 bytes need 3 of them, 2048 fill the 4, and
    // 2049 would need a fifth. When block 1 fails only block 0 is written, hence 1 of 3.
    const std::vector<Case> cases{
        {"fits", 1500, 4, -1, "restore: wrote core.img: 3 blocks"},
        {"exactly", 2048, 4, -1, "restore: wrote core.img: 4 blocks"},
        {"too big", 2049, 4, -1, "restore: core.img does not fit its partition; not written"},
        {"write fails", 1500, 4, 1,
         "restore: FAIL: wrote core.img: 1 of 3 blocks; the disk will not boot"},
    };
    for (const Case& c : cases) {
        Loader loader;
        std::vector<std::uint8_t> image(c.size);
        // The values run from 1 to 251 and are never 0, so padding cannot pass for data. As 251
        // does not divide 512, consecutive blocks differ, and a block written in the wrong place
        // would show.
        for (std::size_t i = 0; i < image.size(); ++i)
            image[i] = static_cast<std::uint8_t>(i % 251 + 1);
        loader.Tree.Add_File("/vorn/install/boot/core.img", image);
        Memory_Device core(512, c.blocks);
        if (c.failing_write >= 0)
            core.Failing_Writes.insert(static_cast<std::uint64_t>(c.failing_write));
        Restore::Media::Media media(loader.Tree, loader.Console);
        Boot::Write_Image("core.img", &core, media, loader.Console);
        EXPECT_EQ(loader.Sink.Lines(), std::vector<std::string>{c.line}) << c.what;
        // The image of 2048 bytes is left out because it fills the device, and the byte after it
        // would lie outside.
        if (c.failing_write < 0 && c.size < 2048) {
            EXPECT_TRUE(std::equal(image.begin(), image.end(), core.Bytes().begin())) << c.what;
            EXPECT_EQ(core.Bytes()[c.size], 0) << c.what;
        }
    }
    // Without devices or files each step reports its own failure and the next one still runs.
    Loader missing;
    Restore::Media::Media media(missing.Tree, missing.Console);
    Boot::Write_Boot_Loader(nullptr, nullptr, nullptr, media, missing.Console);
    EXPECT_EQ(
        missing.Sink.Lines(),
        (std::vector<std::string>{"restore: writing boot loader", "restore: cannot write the MBR",
                                  "restore: no partition for core.img; not written",
                                  "restore: no partition for boot.fat; not written"}));
    EXPECT_EQ(missing.Tree.Open_Count(), 0);
}

} // namespace
} // namespace Restore_Tests
