// vorn boot as hd0's boot loader: an hd0 written by restore's own writers boots the slot its
// menu's default entry names, an update written over the other slot is booted next, and a boot
// set given by hand is booted once in hd0's place.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "install-media/tests/disk_tools.hpp"
#include "platform/machine/disk_layout.hpp"

namespace Install_Media_Tests {
namespace {

namespace Layout = Vorn::Machine::Disk_Layout;

std::string Build() {
    const char* build = std::getenv("VORN_BUILD");
    return build != nullptr ? build : ".";
}

class VornBootOfHd0 : public ::testing::Test {
  protected:
    void TearDown() override { Install_Media_Tests::Remove_Disk_Images_When_Passed(directory_); }
    void SetUp() override {
        directory_ =
            Scratch_Directory(std::string("hd0_boot_loader_") +
                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        machine_ = directory_ + "/machine";
        std::filesystem::create_directories(machine_);
        Make_Blank_Hd0(machine_ + "/hd0.img");
        const Command_Result fresh = Write("", Build() + "/install-media/tree");
        ASSERT_EQ(fresh.Status, 0) << fresh.Output;
        // The update's media: the menus of the build's media and a boot set whose module 1 is
        // the boot probe, which plays init and exits.
        update_ = directory_ + "/update";
        const std::string boot = update_ + "/vorn/install/boot";
        std::filesystem::create_directories(boot + "/set");
        for (const char* menu : {"grub-a.cfg", "grub-b.cfg"})
            std::filesystem::copy_file(Build() + "/install-media/tree/vorn/install/boot/" + menu,
                                       boot + "/" + menu);
        std::filesystem::copy_file(BOOT_PROBE, boot + "/set/01-init");
        const Command_Result tar =
            Run_Command("tar --format=ustar -cf '" + boot + "/boot-set.tar' -C '" + boot +
                        "/set' 01-init && rm -r '" + boot + "/set'");
        ASSERT_EQ(tar.Status, 0) << tar.Output;
    }

    Command_Result Write(const std::string& option, const std::string& tree) {
        return Run_Command(Build() + "/bin/vorn_write_hd0 " + option + " '" + tree + "' '" +
                           machine_ + "/hd0.img'");
    }
    Command_Result Boot(const std::string& options) {
        return Run_Command(Build() + "/bin/vorn boot --machine '" + machine_ +
                           "' --fast-time --once " + options + " </dev/null");
    }

    std::string directory_;
    std::string machine_;
    std::string update_;
};

TEST_F(VornBootOfHd0, BootsTheSlotTheMenuNamesAndFollowsEachUpdate) {
    // The update goes to slot b, the next one back to slot a; each boot follows the menu.
    for (const char slot : {'b', 'a'}) {
        const Command_Result updated = Write("--update", update_);
        ASSERT_EQ(updated.Status, 0) << updated.Output;
        EXPECT_NE(updated.Output.find(std::string("restore: writing Vorn 0.5.0-dev to slot ") +
                                      slot + "\n"),
                  std::string::npos)
            << updated.Output;
        const std::string file = slot == 'a' ? "/BOOT/A.TAR" : "/BOOT/B.TAR";
        const Command_Result booted = Boot("");
        EXPECT_EQ(booted.Status, 0) << booted.Output;
        EXPECT_EQ(booted.Output,
                  "vorn boot: hd0: \"Vorn 0.5.0-dev\" from " + file + "\nvorn boot: init exited\n");
        // What the probe reported on the serial line comes from the probe hd0 held.
        const std::vector<std::uint8_t> serial = Read_File(machine_ + "/serial.log");
        EXPECT_NE(std::string(serial.begin(), serial.end()).find("probe: "), std::string::npos);
        EXPECT_TRUE(std::filesystem::exists(machine_ + "/hd0-boot-set/01-init"));
    }
    // Two updates later the partition is still one the distribution's tool accepts.
    const Layout::Partition& boot = Layout::Of(Layout::Role::BOOT);
    const std::string partition = directory_ + "/boot.part";
    Write_File(partition, Read_File(machine_ + "/hd0.img", boot.Byte_Offset(), boot.Bytes()));
    const Command_Result checked = Run_Command("fsck.fat -n '" + partition + "'");
    EXPECT_EQ(checked.Status, 0) << checked.Output;
}

TEST_F(VornBootOfHd0, ASetGivenByHandIsBootedInsteadOnTheFirstBoot) {
    ASSERT_EQ(Write("--update", update_).Status, 0);
    std::ofstream(directory_ + "/probe-set") << "1 " << BOOT_PROBE << "\n";
    const Command_Result booted = Boot("--boot-set '" + directory_ + "/probe-set'");
    EXPECT_EQ(booted.Status, 0) << booted.Output;
    EXPECT_EQ(booted.Output, "vorn boot: init exited\n");
}

TEST_F(VornBootOfHd0, AMenuThatNamesNoBootSetFallsBackToTheGivenSet) {
    // The fresh hd0's slots hold the build's boot set; its menu is made to name a missing slot.
    const Layout::Partition& boot = Layout::Of(Layout::Role::BOOT);
    const std::string at = "'" + machine_ + "/hd0.img@@" + std::to_string(boot.Byte_Offset()) + "'";
    const std::string menu = directory_ + "/GRUB.CFG";
    std::ofstream(menu) << "# vorn-boot-set a 0.5.0-dev\nmenuentry \"Vorn\" {\n"
                        << "    loopback slot /BOOT/C.TAR\n}\n";
    const Command_Result replaced = Run_Command("MTOOLS_SKIP_CHECK=1 mcopy -o -i " + at + " '" +
                                                menu + "' ::BOOT/GRUB/GRUB.CFG");
    ASSERT_EQ(replaced.Status, 0) << replaced.Output;
    // Without a set given by hand the machine falls back to the build's default set (the run
    // ends saying both when the build makes none).
    const Command_Result booted = Boot("");
    EXPECT_EQ(booted.Output.rfind(
                  "vorn boot: hd0 does not boot: /BOOT/C.TAR is not on the boot partition", 0),
              0u)
        << booted.Output;
}

} // namespace
} // namespace Install_Media_Tests
