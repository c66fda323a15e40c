// vorn boot --power-off: the running boot of a machine checkpoints its system into hd0's log and
// ends; the machine's next boot restores it, and a restored system powered off is restored again.
// And a power-off with no boot running is refused.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>

#include "install-media/tests/disk_tools.hpp"

namespace {

using namespace Install_Media_Tests;

// Runs the boot command, and once the machine's console shows the line (or after three
// minutes) powers the machine off; what the power-off said, once the boot has ended.
Command_Result Powered_Off_After(const std::string& vorn, const std::string& machine,
                                 const std::string& boot, const std::string& line) {
    std::thread running([&] { Run_Command(boot); });
    Wait_For_Text(machine + "/console.log", line);
    const Command_Result off =
        Run_Command("'" + vorn + "' boot --power-off --machine '" + machine + "'");
    running.join();
    return off;
}

TEST(PowerOff, TheNextBootRestoresTheSystemAsItWas) {
    const std::string dir = Scratch_Directory("power_off");
    const std::string machine = dir + "/machine";
    const std::string vorn = VORN_COMMAND;
    const std::string boot = "'" + vorn + "' boot --machine '" + machine +
                             "' --fast-time --cmdline serial-console </dev/null";
    // The install media's boot, powered off once restore has started the installed programs.
    const Command_Result off =
        Powered_Off_After(vorn, machine, boot + " >'" + dir + "/first.log' 2>&1",
                          "restore: installing: command: done");
    EXPECT_EQ(off.Status, 0) << off.Output;
    EXPECT_EQ(off.Output, "vorn boot: powered off\n");
    EXPECT_NE(Text_Of(dir + "/first.log")
                  .find("vorn boot: powered off; the system is kept in "
                        "hd0's log"),
              std::string::npos)
        << Text_Of(dir + "/first.log");
    EXPECT_FALSE(std::filesystem::exists(machine + "/vorn-boot.pid"));

    // The restored system, powered off in its turn, is restored again: a checkpoint of a
    // restored system restores. It runs in real time, so that it waits for the power-off.
    std::filesystem::remove(machine + "/console.log");
    const Command_Result second_off = Powered_Off_After(
        vorn, machine,
        "'" + vorn + "' boot --machine '" + machine + "' --cmdline serial-console </dev/null >'" +
            dir + "/second.log' 2>&1",
        "restore: restored processes are running");
    EXPECT_EQ(second_off.Status, 0) << second_off.Output;
    const std::string second = Text_Of(machine + "/console.log");
    EXPECT_NE(second.find("init: restored from a checkpoint"), std::string::npos) << second;

    const Command_Result next = Run_Command(boot + " --once 2>&1");
    const std::string console = Text_Of(machine + "/console.log");
    EXPECT_NE(console.find("restore: restoring from checkpoint"), std::string::npos) << console;
    EXPECT_NE(console.find("restore: restored processes are running"), std::string::npos)
        << console << next.Output;
    EXPECT_NE(console.find("init: restored from a checkpoint"), std::string::npos) << console;

    // Nothing runs on the machine now.
    const Command_Result none =
        Run_Command("'" + vorn + "' boot --power-off --machine '" + machine + "'");
    EXPECT_EQ(none.Status, 1);
    EXPECT_EQ(none.Output, "vorn boot: no vorn boot is running on " + machine + "\n");
    Remove_Disk_Images_When_Passed(dir);
    std::filesystem::remove_all(machine + "/programs");
}

} // namespace
