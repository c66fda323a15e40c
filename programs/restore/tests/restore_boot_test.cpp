// Restore under vorn boot, on the real disk modules and the build's install media, with the
// boot probe in init's place: a fresh install's transcript and requests, the hd0 it leaves
// checked by the distribution's tools and booted by QEMU to its GRUB menu and by the next vorn
// boot, the erase confirmation typed on the PS/2 keyboard, and a checkpoint this boot set cannot
// restore.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "install-media/tests/disk_tools.hpp"
#include "platform/machine/disk_layout.hpp"

namespace {

namespace Layout = Vorn::Machine::Disk_Layout;
using Install_Media_Tests::Command_Result;
using Install_Media_Tests::Read_File;
using Install_Media_Tests::Run_Command;

// A file that cannot be opened gives an empty string and no error. So an absent missing.txt means
// that no program is expected to be missing, and an absent serial.log gives a boot without lines,
// which the size and content checks then catch.
std::string Text_Of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Newlines are dropped and a final newline adds no empty line: "a\nb\n" gives "a" and "b". A last
// line without a newline is still kept, so output cut off in the middle of a line stays visible to
// the tests.
std::vector<std::string> Lines_Of(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Each test gets a folder of its own, and all the boots of one test share its machine folder. What
// one Boot leaves on hd0 is therefore what the next one finds, and the boots inside a test cannot
// be reordered or run alone.
class Restore_Boot : public ::testing::Test {
  protected:
    void TearDown() override { Install_Media_Tests::Remove_Disk_Images_When_Passed(folder_); }
    void SetUp() override {
        folder_ = Install_Media_Tests::Scratch_Directory(
            std::string("restore_boot_") +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        machine_ = folder_ + "/machine";
        std::ofstream set(folder_ + "/boot-set");
        // Each line of the boot set is a number, a blank and a path. Number 1 is init's place, and
        // giving it to the probe is what lets the tests read restore's requests and outcome as
        // "probe: " lines. The numbers below have gaps, so they are written out and not counted
        // up.
        set << "1 " << PROBE << "\n";
        for (const auto& [number, name] :
             std::vector<std::pair<int, std::string>>{{5, "ata"},
                                                      {6, "store"},
                                                      {7, "install_media_module"},
                                                      {8, "restore"},
                                                      {9, "partition_table"},
                                                      {10, "partition_server"},
                                                      {13, "corvash"},
                                                      {15, "page_log"}})
            set << number << " " << INSTALL_FOLDER << "/" << name << "\n";
    }

    // One boot of the install media, with the probe in init's place; the lines of COM1.
    std::vector<std::string> Boot(const std::string& command_line, const std::string& keys = "") {
        // With no keys the option is left out altogether, so a boot that stops to ask for a word
        // gets no answer from the test.
        std::string options;
        if (!keys.empty()) {
            // The stream is a temporary that is closed at the end of this statement, so the keys
            // are on disk before the command below starts.
            std::ofstream(folder_ + "/keys") << keys;
            options = " --keys '" + folder_ + "/keys'";
        }
        // The timeout turns a boot that hangs into a failing status after 300 seconds. Standard
        // input is /dev/null, so typed words can come only from the keys file. The command line
        // goes to the shell inside single quotes and must not contain one itself.
        booted_ = Run_Command(
            "timeout 300 " + std::string(VORN_COMMAND) + " boot --machine '" + machine_ +
            "' --boot-set '" + folder_ + "/boot-set' --install-media '" + MEDIA_IMAGE +
            "' --fast-time --once --cmdline '" + command_line + "'" + options + " </dev/null");
        // The transcript is read from the serial log in the machine folder and not from the
        // command's output, which stays in booted_ for the failure messages.
        return Lines_Of(Text_Of(machine_ + "/serial.log"));
    }
    // Restore's own lines, and the probe's.
    static std::vector<std::string> Restores(const std::vector<std::string>& lines) {
        // Searching backwards from position 0 can match only at the start of a line, so a line
        // that mentions the probe further on stays here. Everything that is not the probe's counts
        // as restore's: an unexpected line from another module shifts the indices the tests use
        // and makes them fail.
        std::vector<std::string> restore;
        for (const std::string& line : lines)
            if (line.rfind("probe: ", 0) != 0)
                restore.push_back(line);
        return restore;
    }
    // The exact complement of Restores: each line of a transcript lands in one of the two, in its
    // original order.
    static std::vector<std::string> Probes(const std::vector<std::string>& lines) {
        std::vector<std::string> probe;
        for (const std::string& line : lines)
            if (line.rfind("probe: ", 0) == 0)
                probe.push_back(line);
        return probe;
    }
    // Compares whole lines, and says nothing about where or how often the line appears. Tests that
    // care about order index the vector or compare all of it.
    static bool Has(const std::vector<std::string>& lines, const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    std::string folder_;
    std::string machine_;
    // Holds the latest Boot's result only, so its status has to be checked before the next call
    // overwrites it.
    Command_Result booted_;
};

// What a fresh install prints after the log's lines: the install list carried out, as far as
// the build has the programs (the probe starts none: a launch is answered as one init skipped,
// so a program that needs a framebuffer, or none, says it was skipped), and the boot loader.
std::vector<std::string> Installation_Lines() {
    std::vector<std::string> lines{"restore: activating storage", "restore: creating system image"};
    // The build's list of programs it does not have, one name to a line, kept next to the media
    // tree and not inside it.
    const std::string missing = Text_Of(std::string(MEDIA_TREE) + "/../missing.txt");
    struct Program {
        std::string Name, Category, Answer;
    };
    // The variables are named for what a program needs, so the answers read the other way round:
    // one that needs a framebuffer is skipped for "no framebuffer", and one that needs none is
    // skipped for "framebuffer".
    const std::string done = "done", framebuffer = "skipped: no framebuffer",
                      no_framebuffer = "skipped: framebuffer",
                      not_test = "skipped: not a test install";
    // The order of this table is the order of the expected lines, and the fresh install test
    // compares the whole transcript. A program added to the install list must be added here at the
    // same place.
    for (const Program& p : std::vector<Program>{{"exec", "bin", done},
                                                 {"command", "bin", done},
                                                 {"keyboard", "drivers", done},
                                                 {"Oskel", "drivers", no_framebuffer},
                                                 {"screen", "drivers", framebuffer},
                                                 {"Pelmar", "drivers", framebuffer},
                                                 {"clock", "drivers", done},
                                                 {"cap_sets", "bin", done},
                                                 {"network", "drivers", done},
                                                 {"resolver", "bin", done},
                                                 {"Kettrel", "bin", done},
                                                 {"Calden", "bin", done},
                                                 {"file", "bin", done},
                                                 {"directory", "bin", done},
                                                 {"records", "bin", done},
                                                 {"kinds", "bin", done},
                                                 {"user", "bin", done},
                                                 {"orvel", "bin", done},
                                                 {"auth", "bin", done},
                                                 {"rights", "bin", done},
                                                 {"observe", "bin", done},
                                                 {"http_reader", "bin", done},
                                                 {"http", "bin", done},
                                                 {"Fennow", "bin", done},
                                                 {"lock", "bin", done},
                                                 {"supervisor", "bin", done},
                                                 {"session", "bin", done},
                                                 {"durnis", "bin", done},
                                                 {"Kelvane", "bin", not_test},
                                                 {"Tolvern", "bin", not_test},
                                                 {"Sorvane", "bin", not_test},
                                                 {"Quellin", "bin", not_test},
                                                 {"Drovan", "bin", not_test},
                                                 {"Ystrel", "bin", not_test},
                                                 {"Lurret", "bin", not_test},
                                                 {"Tavrin", "bin", not_test},
                                                 {"Nimbrel", "bin", not_test},
                                                 {"Vetrum", "bin", not_test},
                                                 {"echo", "bin", not_test},
                                                 {"pipe", "bin", not_test},
                                                 {"stage", "bin", not_test},
                                                 {"render", "bin", not_test},
                                                 {"rindle", "bin", not_test},
                                                 {"glemmer", "bin", not_test}}) {
        // The newline ends the name, so looking for "http" does not match a line "http_reader". A
        // program the build lacks is reported under "install: " and with its full path, as in
        // "install: cannot find /vorn/install/bin/Calden"; this is the one place where the
        // category is used.
        if (missing.find(p.Name + "\n") != std::string::npos)
            lines.push_back("install: cannot find /vorn/install/" + p.Category + "/" + p.Name);
        else
            lines.push_back("restore: installing: " + p.Name + ": " + p.Answer);
    }
    lines.push_back("restore: copying: display/settings/font: done");
    return lines;
}

// Runs as one chain on a single hd0: the install writes it, the disk tools read it, QEMU boots it
// and then vorn boots it without the media. A failure early in the chain usually explains the
// later ones, so look at the first.
TEST_F(Restore_Boot, AFreshInstallLeavesAnHd0TheToolsQemuAndTheNextBootAccept) {
    const std::vector<std::string> lines = Boot("");
    // Stops the test here when the boot fails, because everything below reads what a finished
    // install leaves behind.
    ASSERT_EQ(booted_.Status, 0) << booted_.Output << Text_Of(machine_ + "/serial.log");
    const std::vector<std::string> restore = Restores(lines);
    // The machine folder is new, so the log device is added with nothing in it, and restore goes
    // on to install without any option on the command line.
    std::vector<std::string> expected{"restore: adding log device", "restore: log: 0 entries"};
    for (const std::string& line : Installation_Lines())
        expected.push_back(line);
    const std::string tree = std::string(MEDIA_TREE) + "/vorn/install/boot";
    // Rounds the file size up to whole blocks: 1000 bytes in blocks of 512 give (1000 + 511) / 512
    // = 2, and 1024 bytes give 2 as well. The expected counts thus follow the files of the build.
    const auto blocks = [&](const std::string& file, std::uint64_t size) {
        return std::to_string((std::filesystem::file_size(tree + "/" + file) + size - 1) / size);
    };
    // core.img is counted in blocks of 512 bytes and boot.fat in blocks of 4096, so the two
    // numbers cannot be compared with each other.
    for (const std::string& line :
         {std::string("restore: writing boot loader"), std::string("restore: wrote the MBR"),
          "restore: wrote core.img: " + blocks("core.img", 512) + " blocks",
          "restore: wrote boot.fat: " + blocks("boot.fat", 4096) + " blocks",
          std::string("restore: done")})
        expected.push_back(line);
    // Compares the complete transcript, so an extra line, a lost one or a changed order fails, and
    // not just a wrong text.
    EXPECT_EQ(restore, expected);

    // Init got each program's caps file and its whole image, and the hand-overs.
    const std::vector<std::string> probe = Probes(lines);
    // The outcome has to be the probe's last line: a request made after it would fail here.
    EXPECT_EQ(probe.back(), "probe: outcome 0");
    EXPECT_TRUE(Has(probe, "probe: hand over 99: 4 caps, 4 of them none"));
    const std::string missing = Text_Of(std::string(MEDIA_TREE) + "/../missing.txt");
    // Calden may be absent from a build, and file_size throws for a file that does not exist, so
    // these checks run only when missing.txt does not name it.
    if (missing.find("Calden\n") == std::string::npos) {
        const auto size =
            std::filesystem::file_size(std::string(MEDIA_TREE) + "/vorn/install/bin/Calden");
        // The same size stands on both sides of "of", so an image that arrived cut short fails
        // even if its announced length is right.
        EXPECT_TRUE(Has(probe, "probe: save Calden: caps file 16 bytes, image " +
                                   std::to_string(size) + " of " + std::to_string(size) +
                                   " bytes, flags 0, 0 required caps"));
        EXPECT_TRUE(Has(probe, "probe: kept Calden with its server"));
        const auto copy_test =
            std::filesystem::file_size(std::string(MEDIA_TREE) + "/vorn/install/bin/copy_test_a");
        EXPECT_TRUE(Has(probe, "probe: exec test 93 step 3: " + std::to_string(copy_test) + " of " +
                                   std::to_string(copy_test) + " bytes"));
    }
    const auto font = std::filesystem::file_size(std::string(MEDIA_TREE) +
                                                 "/vorn/install/library/display/settings/font");
    EXPECT_TRUE(Has(probe, "probe: copy display/settings/font: " + std::to_string(font) + " of " +
                               std::to_string(font) + " bytes"));

    // hd0 as the distribution's tools see it.
    const std::string hd0 = machine_ + "/hd0.img";
    std::string label;
    // Fills label as well as returning the partitions, so the label can be checked only after this
    // call.
    const auto partitions = Install_Media_Tests::Sfdisk_Partitions(hd0, label);
    EXPECT_EQ(label, "gpt");
    // The loop below indexes the layout by the positions of the partitions found, so a different
    // count has to end the test before it.
    ASSERT_EQ(partitions.size(), Layout::Partitions.size());
    for (std::size_t i = 0; i < partitions.size(); ++i) {
        EXPECT_EQ(partitions[i].Start, Layout::Partitions[i].First_Sector);
        EXPECT_EQ(partitions[i].Type, Layout::Partitions[i].Type_Guid);
    }
    const std::vector<std::uint8_t> mbr = Read_File(hd0, 0, 512);
    const std::vector<std::uint8_t> boot_img = Read_File(tree + "/boot.img");
    ASSERT_GE(boot_img.size(), 440u);
    // In an MBR the first 440 bytes are boot code, followed by the disk signature and the
    // partition table. Those belong to the disk and differ from boot.img, so they are left out of
    // the comparison. The size check above keeps the read inside boot_img.
    EXPECT_TRUE(std::equal(boot_img.begin(), boot_img.begin() + 440, mbr.begin()));
    const Layout::Partition& boot = Layout::Of(Layout::Role::BOOT);
    const std::string partition = folder_ + "/boot.part";
    // fsck.fat expects the file system at the start of its file, so the boot partition is first
    // copied out of hd0. With -n it reports problems and writes nothing.
    Install_Media_Tests::Write_File(partition, Read_File(hd0, boot.Byte_Offset(), boot.Bytes()));
    const Command_Result fsck = Run_Command("fsck.fat -n '" + partition + "'");
    EXPECT_EQ(fsck.Status, 0) << fsck.Output;
    // mtools takes a byte offset after "@@", so mdir can read the partition in place inside hd0.
    const std::string at = "'" + hd0 + "@@" + std::to_string(boot.Byte_Offset()) + "'";
    const Command_Result slots = Run_Command("MTOOLS_SKIP_CHECK=1 mdir -i " + at + " ::BOOT");
    // mdir pads the name to eight columns and puts a blank before the extension, so A.TAR is
    // listed as "A", eight blanks and "TAR". The number of blanks in these strings matters.
    EXPECT_NE(slots.Output.find("A        TAR"), std::string::npos) << slots.Output;
    const Command_Result menu = Run_Command("MTOOLS_SKIP_CHECK=1 mdir -i " + at + " ::BOOT/GRUB");
    // The size is part of the match: GRUB.CFG must be listed with exactly 4096 bytes.
    EXPECT_NE(menu.Output.find("GRUB     CFG      4096"), std::string::npos) << menu.Output;

    // QEMU boots it to the menu of the boot set restore wrote.
    const Command_Result qemu =
        Run_Command("bash '" + std::string(VORN_SOURCE) + "/install-media/tests/qemu_boot.sh' '" +
                    hd0 + "' '" + folder_ + "/qemu' 30");
    // The script leaves its serial log and screenshot in the qemu folder. The title in the log
    // shows that GRUB read the menu from hd0.
    const std::vector<std::uint8_t> serial = Read_File(folder_ + "/qemu/serial.log");
    EXPECT_EQ(qemu.Status, 0) << qemu.Output;
    EXPECT_NE(std::string(serial.begin(), serial.end()).find("Vorn 0.5.0-dev"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(folder_ + "/qemu/screen.png"));

    // The next vorn boot boots hd0's boot set: the other build's init from slot a.
    const Command_Result next =
        Run_Command("timeout 120 " + std::string(VORN_COMMAND) + " boot --machine '" + machine_ +
                    "' --fast-time --once </dev/null");
    // Neither a boot set nor install media is given this time, so the boot set has to be found on
    // hd0. The line must be the very first output.
    EXPECT_EQ(next.Output.rfind("vorn boot: hd0: \"Vorn 0.5.0-dev\" from /BOOT/A.TAR\n", 0), 0u)
        << next.Output;
    // The init taken from hd0 must equal the one in the build's boot set. This tells it from the
    // probe, which sat in init's place during the install and must not end up on the disk.
    EXPECT_EQ(Read_File(machine_ + "/hd0-boot-set/01-init"),
              Read_File(std::string(MEDIA_TREE) + "/../boot-set/01-init"));
}

// Three boots on one hd0: the first leaves a checkpoint and refuses the erase, the second finds
// that checkpoint and erases it, and the third starts from the log of the system installed by the
// second.
TEST_F(Restore_Boot, EraseIsAskedForAndDoneOnlyWithTheTypedWord) {
    // A checkpoint on hd0 and a word that is not "erase": hd0 stays as it is.
    std::vector<std::string> lines = Boot("probe-checkpoint erase-hd0", "erasee\n");
    EXPECT_EQ(booted_.Status, 0) << booted_.Output;
    std::vector<std::string> restore = Restores(lines);
    // The lines are read by index from here on, so a shorter transcript has to stop the test
    // first.
    ASSERT_GE(restore.size(), 6u) << Text_Of(machine_ + "/serial.log");
    EXPECT_EQ(restore[0], "restore: adding log device");
    // The text after "at" is left open by matching just the beginning of the line; the fixed part
    // behind it is searched for separately.
    EXPECT_EQ(restore[1].rfind("restore: log: 1 entry; last at ", 0), 0u) << restore[1];
    EXPECT_NE(restore[1].find("; all consistent"), std::string::npos) << restore[1];
    EXPECT_EQ(restore[2].rfind("restore: log: checkpoint at ", 0), 0u) << restore[2];
    EXPECT_EQ(restore[3].rfind("restore: hd0 has a checkpoint at ", 0), 0u) << restore[3];
    // These numbers are written out, so a change of the kernel table version or the interface
    // level has to be repeated here.
    EXPECT_NE(restore[3].find(": kernel tables version 14, interfaces 0.5 level 448"),
              std::string::npos);
    // The typed word is echoed on the prompt's own line. "erasee" begins with the right word, so
    // it shows that the whole line is compared and not just its first five letters.
    EXPECT_EQ(restore[4], "restore: type erase and press enter to erase it and install a new "
                          "system: erasee");
    EXPECT_EQ(restore[5], "restore: hd0 is unchanged.  Restart the machine to boot something else");
    // Nothing may follow the refusal, in particular no line about activating storage.
    EXPECT_EQ(restore.size(), 6u);
    EXPECT_EQ(Probes(lines).back(), "probe: restore ended without an outcome");

    // The same checkpoint, the word typed: hd0 is erased and a new system installed.
    lines = Boot("erase-hd0", "erase\n");
    // This boot does not ask for a checkpoint on its command line. Reaching the prompt again
    // therefore also proves that the refused erase left the first one in place.
    restore = Restores(lines);
    ASSERT_GE(restore.size(), 7u) << Text_Of(machine_ + "/serial.log");
    EXPECT_EQ(restore[4], "restore: type erase and press enter to erase it and install a new "
                          "system: erase");
    EXPECT_EQ(restore[5], "restore: erasing hd0");
    EXPECT_EQ(restore[6], "restore: activating storage");
    EXPECT_TRUE(Has(restore, "restore: creating system image"));
    EXPECT_EQ(restore.back(), "restore: done");
    EXPECT_EQ(Probes(lines).back(), "probe: outcome 0");

    // The new system's log has nothing to restore: the next erase installs without asking.
    lines = Boot("erase-hd0");
    restore = Restores(lines);
    ASSERT_GE(restore.size(), 3u);
    // The log is not empty after an install: it has one entry, but not one that can be restored.
    // That is why the question is skipped, and not because the log has no entries.
    EXPECT_EQ(restore[1].rfind("restore: log: 1 entry", 0), 0u) << restore[1];
    EXPECT_EQ(restore[2].rfind("restore: log: no entry can be restored", 0), 0u) << restore[2];
    EXPECT_EQ(restore[3], "restore: activating storage");
}

TEST_F(Restore_Boot, ACheckpointThisBootSetCannotRestore) {
    // A plain boot installs instead.
    std::vector<std::string> lines = Boot("probe-checkpoint");
    EXPECT_EQ(booted_.Status, 0) << booted_.Output;
    std::vector<std::string> restore = Restores(lines);
    // These three checks do not fix the order of the lines, just that the attempt, its failure and
    // the fallback are all reported.
    EXPECT_TRUE(Has(restore, "restore: restoring from checkpoint")) << booted_.Output;
    EXPECT_TRUE(Has(restore, "restore: cannot restore the checkpoint"));
    EXPECT_TRUE(Has(restore, "restore: installing instead"));
    EXPECT_EQ(restore.back(), "restore: done");
    // A checkpoint that cannot be restored is no failure of the boot: the install that follows
    // ends with the same outcome as a fresh one.
    EXPECT_EQ(Probes(lines).back(), "probe: outcome 0");

    // An update of the installed hd0 with a checkpoint it cannot restore leaves hd0 unchanged.
    lines = Boot("probe-checkpoint update-hd0");
    restore = Restores(lines);
    EXPECT_TRUE(Has(restore, "restore: hd0 boots Vorn 0.5.0-dev from slot a"))
        << Text_Of(machine_ + "/serial.log");
    // Unlike the plain boot, an update does not fall back to installing, which would replace the
    // system on hd0. It ends with this line and without an outcome.
    EXPECT_EQ(restore.back(),
              "restore: this boot set can't restore hd0's checkpoint, so hd0 is unchanged");
    EXPECT_EQ(Probes(lines).back(), "probe: restore ended without an outcome");
}

} // namespace
