// A fresh hd0 with the boot loader written by restore's own writer from the install media's
// tree: the distribution's tools accept it, and QEMU boots it to the boot set's GRUB menu.
#include <gtest/gtest.h>

#include <filesystem>

#include "install-media/tests/disk_tools.hpp"
#include "platform/machine/disk_layout.hpp"

namespace Install_Media_Tests {
namespace {

namespace Layout = Vorn::Machine::Disk_Layout;

// Falls back to the current directory when VORN_BUILD is unset, so the paths built from it then
// depend on where the test is started. A variable set to nothing is returned as it is, empty.
std::string Build() {
    const char* build = std::getenv("VORN_BUILD");
    return build != nullptr ? build : ".";
}

std::string Tree() {
    return Build() + "/install-media/tree";
}

// Gives each test an image of its own, with the boot loader already written before the body runs.
// SetUp only records how the writer ended, so a test must assert written_.Status first; without
// that, later checks would fail on a half-written disk and hide the cause.
class FreshHd0 : public ::testing::Test {
  protected:
    void TearDown() override { Install_Media_Tests::Remove_Disk_Images_When_Passed(directory_); }
    void SetUp() override {
        // The test's name is part of the directory's, which keeps the fixture's tests from asking
        // for the same hd0.img.
        directory_ =
            Scratch_Directory(std::string("fresh_hd0_") +
                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        image_ = directory_ + "/hd0.img";
        // The image must be there before the writer runs: vorn_write_hd0 opens it for reading and
        // writing, which creates no missing file.
        Make_Blank_Hd0(image_);
        written_ = Run_Command(Build() + "/bin/vorn_write_hd0 '" + Tree() + "' '" + image_ + "'");
    }
    std::string directory_;
    std::string image_;
    Command_Result written_;
};

TEST_F(FreshHd0, TheDistributionsToolsAcceptWhatRestoreWrote) {
    ASSERT_EQ(written_.Status, 0) << written_.Output;
    // The whole text is compared, so one extra message fails too. The size of core.img is rounded
    // up to 512-byte blocks: 1025 bytes give (1025 + 511) / 512 = 3.
    EXPECT_EQ(
        written_.Output,
        "restore: writing boot loader\n"
        "restore: wrote the MBR\n"
        "restore: wrote core.img: " +
            std::to_string(
                (std::filesystem::file_size(Tree() + "/vorn/install/boot/core.img") + 511) / 512) +
            " blocks\n"
            "restore: wrote boot.fat: 16384 blocks\n");

    // The partition table is the layout's still: restore writes only the MBR's code.
    std::string label;
    const std::vector<Sfdisk_Partition> partitions = Sfdisk_Partitions(image_, label);
    // Must stop the test here, since the loop uses the count sfdisk found to index the layout's
    // table.
    ASSERT_EQ(partitions.size(), Layout::Partitions.size());
    for (std::size_t i = 0; i < partitions.size(); ++i) {
        EXPECT_EQ(partitions[i].Start, Layout::Partitions[i].First_Sector);
        EXPECT_EQ(partitions[i].Type, Layout::Partitions[i].Type_Guid);
    }
    const std::vector<std::uint8_t> disk = Read_File(image_, 0, 512);
    const std::vector<std::uint8_t> boot_img = Read_File(Tree() + "/vorn/install/boot/boot.img");
    ASSERT_GE(boot_img.size(), 440u);
    // Only the first 440 bytes of an MBR are code; the disk signature and the partition table
    // follow and are not boot.img's.
    EXPECT_TRUE(std::equal(boot_img.begin(), boot_img.begin() + 440, disk.begin()));
    // A BIOS boots the sector only if it ends in these two bytes.
    EXPECT_EQ(disk[510], 0x55);
    EXPECT_EQ(disk[511], 0xAA);

    const Layout::Partition& boot = Layout::Of(Layout::Role::BOOT);
    const std::string partition = directory_ + "/boot.part";
    // fsck.fat expects the file system at the start of its file, so the partition is copied out;
    // mtools below reads it in place, at the byte offset after "@@".
    Write_File(partition, Read_File(image_, boot.Byte_Offset(), boot.Bytes()));
    // With -n fsck.fat only checks and changes nothing.
    const Command_Result checked = Run_Command("fsck.fat -n '" + partition + "'");
    EXPECT_EQ(checked.Status, 0) << checked.Output;
    const std::string at = "'" + image_ + "@@" + std::to_string(boot.Byte_Offset()) + "'";
    const Command_Result slots = Run_Command("MTOOLS_SKIP_CHECK=1 mdir -i " + at + " ::BOOT");
    EXPECT_EQ(slots.Status, 0) << slots.Output;
    // mdir pads names to eight characters and puts the extension in a column of its own, so A.TAR
    // is searched for in this form.
    EXPECT_NE(slots.Output.find("A        TAR"), std::string::npos) << slots.Output;
    EXPECT_NE(slots.Output.find("B        TAR"), std::string::npos) << slots.Output;
    const Command_Result menu = Run_Command("MTOOLS_SKIP_CHECK=1 mdir -i " + at + " ::BOOT/GRUB");
    EXPECT_NE(menu.Output.find("GRUB     CFG      4096"), std::string::npos) << menu.Output;
}

TEST_F(FreshHd0, QemuBootsItToTheMenuOfTheBootSet) {
    ASSERT_EQ(written_.Status, 0) << written_.Output;
    const std::string out = directory_ + "/qemu";
    const Command_Result booted =
        Run_Command("bash '" + std::string(VORN_SOURCE) + "/install-media/tests/qemu_boot.sh' '" +
                    image_ + "' '" + out + "' 30");
    // Read before the status is checked, so that a failed boot prints what the guest sent.
    const std::vector<std::uint8_t> serial = Read_File(out + "/serial.log");
    const std::string text(serial.begin(), serial.end());
    EXPECT_EQ(booted.Status, 0) << booted.Output << text;
    EXPECT_NE(text.find("Vorn 0.5.0-dev"), std::string::npos);
    EXPECT_NE(text.find("Previous: Vorn 0.5.0-dev"), std::string::npos);
    ASSERT_TRUE(std::filesystem::exists(out + "/screen.png"));
    const std::vector<std::uint8_t> png = Read_File(out + "/screen.png");
    // A PNG begins with an eight-byte signature holding these letters at 1 to 3; more than eight
    // bytes means that something follows it.
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(png[1], 'P');
    EXPECT_EQ(png[2], 'N');
    EXPECT_EQ(png[3], 'G');
}

} // namespace
} // namespace Install_Media_Tests
