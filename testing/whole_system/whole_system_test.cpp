// Checks of the main job's one boot (WholeSystem.Boot runs it first): the install, init's test
// lines, Vetrum's results, the restored boot's holder lines, and hd0 by the distribution's
// tools. A check whose parts are still being built is judged all the same; while it fails it is
// skipped with what it waits for and what is missing, and once it passes it says so.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "install-media/tests/disk_tools.hpp"
#include "platform/machine/disk_layout.hpp"

namespace {

using namespace Install_Media_Tests;
namespace Layout = Vorn::Machine::Disk_Layout;

// The boot's folder, and its memory budget in MiB (0: the main job's, no budget given).
const std::string Dir = WHOLE_SYSTEM_DIR;
const std::string Machine = Dir + "/machine";
constexpr unsigned Memory_MiB = WHOLE_SYSTEM_MEMORY_MIB;

std::vector<std::string> Lines_Of(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    return lines;
}

// Passes when nothing is missing; otherwise fails with the list.
void Judge(const std::vector<std::string>& missing) {
    std::string listed;
    for (const std::string& line : missing)
        listed += "\n  " + line;
    if (!missing.empty())
        ADD_FAILURE() << "missing:" << listed;
}

class WholeSystem : public testing::Test {
  protected:
    void SetUp() override {
        const auto console = Lines_Of(Machine + "/console.log");
        const auto serial = Lines_Of(Machine + "/serial.log");
        boot = Lines_Of(Dir + "/vorn-boot.log");
        status = Text_Of(Dir + "/status");
        // The transcript is in two logs: the boot console's (console.log) until the system's
        // console takes init's output, whose text the serial console mirrors (serial.log). The
        // install media's boot ends in the first where the restored boot begins again, in the
        // second where init says it restarts from hd0.
        auto console_end = std::find(console.begin(), console.end(), "restore: adding log device");
        if (console_end != console.end())
            console_end = std::find(console_end + 1, console.end(), "restore: adding log device");
        const auto serial_end =
            std::find(serial.begin(), serial.end(), "install complete; restarting from hd0");
        const auto serial_split = serial_end == serial.end() ? serial_end : serial_end + 1;
        first.assign(console.begin(), console_end);
        first.insert(first.end(), serial.begin(), serial_split);
        restored.assign(console_end, console.end());
        restored.insert(restored.end(), serial_split, serial.end());
    }

    // The lines each in order in those lines, or what is missing from the first missing on.
    static std::vector<std::string> In_Order(const std::vector<std::string>& lines,
                                             const std::vector<std::string>& wanted) {
        std::vector<std::string> missing;
        auto at = lines.begin();
        for (const std::string& want : wanted) {
            at = std::find(at, lines.end(), want);
            if (at == lines.end()) {
                missing.push_back("\"" + want + "\" (in this order)");
                at = lines.begin();
            }
        }
        return missing;
    }

    std::vector<std::string> first, restored, boot;
    std::string status;
};

TEST_F(WholeSystem, TheBootRunsFromTheInstallMediaToInitsEnd) {
    std::vector<std::string> missing;
    if (status != "0\n")
        missing.push_back("vorn boot's status 0 (it was " + status + ")");
    const auto more = In_Order(boot, {"vorn boot: the install media", "vorn boot: init exited"});
    missing.insert(missing.end(), more.begin(), more.end());
    Judge(missing);
}

TEST_F(WholeSystem, TheInstallCompletes) {
    std::vector<std::string> missing = In_Order(
        first, {"restore: installing: exec: done", "restore: installing: command: done",
                "init: exec forward test: PASS", "init: exec copy test: PASS",
                "restore: writing boot loader", "restore: wrote the MBR", "restore: done",
                "completed initial install", "init: a test install", "running self tests"});
    Judge(missing);
}

// After the tests the install creates the first user from the typed keys, asks to reboot, and
// restarts from hd0.
TEST_F(WholeSystem, TheInstallAsksForTheFirstUserAndToReboot) {
    std::vector<std::string> missing;
    for (const std::string& line : first)
        if (line.starts_with("init: no console to ask for the first user on") ||
            line.starts_with("init: unable to create"))
            missing.push_back("not \"" + line + "\"");
    const auto more = In_Order(first, {"Create the first user.",
                                       "The system is installed. Press enter to reboot.",
                                       "install complete; restarting from hd0"});
    missing.insert(missing.end(), more.begin(), more.end());
    Judge(missing);
}

// Every line init writes about its own tests (from "running self tests" on) says ok: no
// failure, no holder that did not start, and the tests' end is not "self tests failed".
TEST_F(WholeSystem, InitsTestLinesAreAllOk) {
    std::vector<std::string> missing;
    const auto from = std::find(first.begin(), first.end(), "running self tests");
    if (from == first.end())
        missing.push_back("\"running self tests\"");
    static const std::regex bad("^init: .*(failed|FAIL|did not start|not built).*");
    int passed = 0;
    for (auto line = from; line != first.end(); ++line) {
        if (std::regex_match(*line, bad))
            missing.push_back("ok instead of \"" + *line + "\"");
        if (line->starts_with("init: ") && line->ends_with(": PASS"))
            ++passed;
    }
    if (passed == 0)
        missing.push_back("an init test line that passes");
    Judge(missing);
}

// Vetrum's 80 lines each PASS, with no skip text, and its summary says so.
TEST_F(WholeSystem, VetrumPasses80WithNoSkipText) {
    static const std::regex result("^([A-Z].*[^ ]) +(PASS|FAIL)$");
    std::vector<std::string> missing;
    int lines = 0;
    for (const std::string& line : first) {
        std::smatch m;
        if (!std::regex_match(line, m, result))
            continue;
        ++lines;
        if (m[2] != "PASS")
            missing.push_back("PASS instead of \"" + line + "\"");
        else if (line.find("skip") != std::string::npos ||
                 line.find("not built") != std::string::npos)
            missing.push_back("no skip text in \"" + line + "\"");
    }
    if (lines != 80)
        missing.push_back("80 result lines (there were " + std::to_string(lines) + ")");
    if (std::find(first.begin(), first.end(), "Test result: tests 80; passed 80; score 100%") ==
        first.end())
        missing.push_back("\"Test result: tests 80; passed 80; score 100%\"");
    Judge(missing);
}

// After the restart hd0 boots and restores the checkpoint. Each holder's line once in the install's
// boot and its restore line once in the restored one, as the holder writes them (a console prompt
// without its line feed may stand before one); no failure and no Tolvern after the restart.
TEST_F(WholeSystem, TheRestoredBootShowsTheHoldersLines) {
    std::vector<std::string> missing = In_Order(boot, {"vorn boot: the install media",
                                                       "vorn boot: hd0: \"Vorn 0.5.0-dev\" from "
                                                       "/BOOT/A.TAR",
                                                       "vorn boot: init exited"});
    const auto once = [&](const std::vector<std::string>& lines, const std::string& text,
                          const char* where) {
        const auto seen = std::count_if(lines.begin(), lines.end(),
                                        [&](const std::string& l) { return l.ends_with(text); });
        if (seen != 1)
            missing.push_back("\"" + text + "\" once in the " + where + " (seen " +
                              std::to_string(seen) + " times)");
    };
    for (const char* held :
         {"nimbrel: holding a user with a home directory and a session",
          "tavrin: holding a file with a writer and a reader open",
          "quellin: holding a set of two capabilities", "sorvane: holding two derived capabilities",
          "drovan: holding a timer", "kelvane: filled 24576 pages: ok",
          "tolvern: holding its marker in 16 pages"})
        once(first, held, "install's boot");
    for (const char* back :
         {"nimbrel: restored: the replaced user has its name, home directory and sessions",
          "tavrin: restored: the replaced file has its contents, and its writer and reader work",
          "quellin: restored: the set has its two capabilities, and they work",
          "sorvane: restored: the derived capability works, and rescinding its parent revokes it",
          "drovan: restored: the timer fired after the restore",
          "kelvane: restore 1: 24576 pages intact; wrote 6144 again"})
        once(restored, back, "restored boot");
    for (const std::string& line : restored)
        if (line.find("FAIL") != std::string::npos || line.find("tolvern: ") != std::string::npos)
            missing.push_back("not \"" + line + "\" in the restored boot");
    Judge(missing);
}

// Under a budget of resident pages the holders' pages go out to hd0's swap partition and come
// back (vorn boot counts both); the main job's machine has room for them all and pages nothing.
TEST_F(WholeSystem, PagesGoOutOnlyUnderABudget) {
    static const std::regex paging(
        "^vorn boot: paging: ([0-9]+) pages out to hd0's swap partition, ([0-9]+) back in "
        "\\(([0-9]+) MiB resident\\)$");
    std::vector<std::string> missing;
    std::smatch m;
    const auto line = std::find_if(boot.begin(), boot.end(), [&](const std::string& l) {
        return std::regex_match(l, m, paging);
    });
    if (Memory_MiB == 0) {
        if (line != boot.end())
            missing.push_back("no paging without a budget, not \"" + *line + "\"");
    } else if (line == boot.end()) {
        missing.push_back("vorn boot's paging line");
    } else if (m[3] != std::to_string(Memory_MiB) || std::stoull(m[1]) == 0 ||
               std::stoull(m[2]) == 0) {
        missing.push_back("pages out and back in with " + std::to_string(Memory_MiB) +
                          " MiB resident, not \"" + *line + "\"");
    }
    Judge(missing);
}

// hd0 as the install left it: the layout's GPT by sfdisk, the boot partition by fsck.fat, its
// boot sets and menu by mdir.
TEST_F(WholeSystem, Hd0PassesSfdiskAndFsckFat) {
    const std::string image = Machine + "/hd0.img";
    std::vector<std::string> missing;
    std::string label;
    const auto partitions = Sfdisk_Partitions(image, label);
    if (label != "gpt" || partitions.size() != Layout::Partitions.size())
        missing.push_back("sfdisk: a GPT of " + std::to_string(Layout::Partitions.size()) +
                          " partitions (label \"" + label + "\", " +
                          std::to_string(partitions.size()) + ")");
    for (std::size_t i = 0; i < partitions.size() && i < Layout::Partitions.size(); ++i) {
        const auto& want = Layout::Partitions[i];
        if (partitions[i].Start != want.First_Sector || partitions[i].Size != want.Sector_Count)
            missing.push_back("sfdisk: partition " + std::to_string(i + 1) +
                              " where the layout has it");
    }
    const Layout::Partition& boot = Layout::Of(Layout::Role::BOOT);
    const std::string partition = Dir + "/boot.part";
    Write_File(partition, Read_File(image, boot.Byte_Offset(), boot.Bytes()));
    const Command_Result checked = Run_Command("fsck.fat -n '" + partition + "'");
    if (checked.Status != 0)
        missing.push_back("fsck.fat -n without complaint: " + checked.Output);
    const std::string at = "'" + image + "@@" + std::to_string(boot.Byte_Offset()) + "'";
    const Command_Result slots = Run_Command("MTOOLS_SKIP_CHECK=1 mdir -i " + at + " ::BOOT");
    if (slots.Output.find("A        TAR") == std::string::npos ||
        slots.Output.find("B        TAR") == std::string::npos)
        missing.push_back("mdir: BOOT/A.TAR and BOOT/B.TAR: " + slots.Output);
    const Command_Result menu = Run_Command("MTOOLS_SKIP_CHECK=1 mdir -i " + at + " ::BOOT/GRUB");
    if (menu.Output.find("GRUB     CFG") == std::string::npos)
        missing.push_back("mdir: BOOT/GRUB/GRUB.CFG: " + menu.Output);
    Judge(missing);
}

} // namespace
