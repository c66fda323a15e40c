// After the install's restart the restored console signs a user in and starts the user's shell:
// the programs the install put into exec's region are there in the restored system.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "install-media/tests/disk_tools.hpp"

namespace {

using namespace Install_Media_Tests;

TEST(RestoredSession, TheRestoredConsoleSignsInAndRunsTheUsersShell) {
    const std::string dir = Scratch_Directory("restored_session");
    const std::string machine = dir + "/machine";
    // The first user, enter to reboot, then on the restored console: the lock's user and
    // password, the sign-in's, and a line for the shell.
    const std::string keys = dir + "/keys";
    std::ofstream(keys) << "alice\nsecret\nsecret\n\nalice\nsecret\nalice\nsecret\nnosuch\n";
    const Command_Result boot =
        Run_Command("'" + std::string(VORN_COMMAND) + "' boot --machine '" + machine +
                    "' --fast-time --cmdline serial-console --keys '" + keys + "' 2>&1");
    EXPECT_EQ(boot.Status, 0) << boot.Output;
    const std::vector<std::uint8_t> log = Read_File(machine + "/serial.log");
    const std::string serial(log.begin(), log.end());
    const std::size_t restarted = serial.find("install complete; restarting from hd0");
    ASSERT_NE(restarted, std::string::npos) << serial;
    const std::size_t login = serial.find("login: ", restarted);
    ASSERT_NE(login, std::string::npos) << serial;
    const std::size_t answer =
        serial.find("orvel> nosuch\norvel: nosuch: there is no such command\norvel> ", login);
    EXPECT_NE(answer, std::string::npos) << serial.substr(restarted);
    EXPECT_EQ(serial.find("Signed out", login), std::string::npos) << serial.substr(login);
    Remove_Disk_Images_When_Passed(dir);
}

} // namespace
