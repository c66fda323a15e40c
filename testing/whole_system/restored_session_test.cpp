// After the install's restart the restored console signs a user in and starts the user's shell:
// the programs the install put into exec's region are there in the restored system. And a boot
// with a person at the terminal runs on with the restored system until it is powered off.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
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
    const std::string serial = Text_Of(machine + "/serial.log");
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

// Reads away what is written to the terminal's side, so that the boot never waits to draw its
// screen there, until it is destroyed.
class Terminal_Drain {
  public:
    explicit Terminal_Drain(int master)
        : reader_([this, master] {
              char bytes[4096];
              while (!done_) {
                  pollfd ready{master, POLLIN, 0};
                  if (poll(&ready, 1, 100) > 0 && read(master, bytes, sizeof bytes) <= 0)
                      break;
              }
          }) {}
    ~Terminal_Drain() {
        done_ = true;
        reader_.join();
    }

  private:
    std::atomic<bool> done_{false};
    std::thread reader_;
};

// With fast time and the terminal as its keyboard, the boot does not end when the restored
// system waits for keys: the person types when they like, and the power-off ends it.
TEST(RestoredSession, AtATerminalAFastTimeBootRunsOnUntilPoweredOff) {
    const std::string dir = Scratch_Directory("terminal_session");
    const std::string machine = dir + "/machine";
    const std::string log = dir + "/boot.log";
    int master = -1, slave = -1;
    winsize size{};
    size.ws_row = 40;
    size.ws_col = 100;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
    const pid_t boot = fork();
    ASSERT_GE(boot, 0);
    if (boot == 0) {
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        const int error = open(log.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        dup2(slave, 0);
        dup2(slave, 1);
        dup2(error, 2);
        close(master);
        execl(VORN_COMMAND, VORN_COMMAND, "boot", "--machine", machine.c_str(), "--fast-time",
              "--cmdline", "serial-console", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(slave);
    // The boot ends (and the terminal's side closes) before the drain stops reading.
    const Terminal_Drain drain(master);
    struct Boot_End {
        pid_t pid;
        int master;
        ~Boot_End() {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == 0) {
                kill(pid, SIGINT);
                waitpid(pid, &status, 0);
            }
            close(master);
        }
    } end{boot, master};
    // The serial console sends a prompt with the line typed at it: each line is typed once
    // the one before it shows.
    std::size_t at = 0;
    for (const auto& [shown, line] :
         std::vector<std::pair<std::string, std::string>>{{"Create the first user.\n", "alice\r"},
                                                          {"User name: alice\n", "secret\r"},
                                                          {"Password: \n", "secret\r"},
                                                          {"Press enter to reboot.", "\r"}}) {
        at = Wait_For_Text(machine + "/serial.log", shown, at);
        ASSERT_NE(at, std::string::npos) << "no " << shown << Text_Of(machine + "/serial.log");
        ASSERT_EQ(write(master, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    }
    EXPECT_NE(Wait_For_Text(machine + "/serial.log", "This console is locked.", at),
              std::string::npos);
    // The restored system waits for the person now; the boot goes on.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    int status = 0;
    EXPECT_EQ(waitpid(boot, &status, WNOHANG), 0) << Text_Of(log);
    const Command_Result off = Run_Command("'" + std::string(VORN_COMMAND) +
                                           "' boot --power-off --machine '" + machine + "' 2>&1");
    EXPECT_EQ(off.Output, "vorn boot: powered off\n");
    EXPECT_NE(Text_Of(log).find("vorn boot: powered off; the system is kept in hd0's log"),
              std::string::npos)
        << Text_Of(log);
    Remove_Disk_Images_When_Passed(dir);
}

} // namespace
