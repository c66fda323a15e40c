// The whole checkpoint cycle in one vorn boot (no --once): the first boot's probe starts two
// counters, asks the checkpoint module for a checkpoint (written into hd0's log through the page
// log) and restarts the machine;
// the next boot runs restore, which reads the log and hands the checkpoint to the kernel, the
// store and mem through its caps; the counters come back with their saved state. A later vorn
// boot of the same machine restores from the same hd0 again.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string Read(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

struct Boot {
    int status = -1;
    std::string said, serial;
};

Boot Run_Boot(const std::string& folder) {
    const std::string command = "timeout 120 " + std::string(VORN_COMMAND) + " boot --machine '" +
                                folder + "/machine' --boot-set '" + folder +
                                "/boot-set' --fast-time </dev/null 2>&1";
    Boot boot;
    FILE* pipe = popen(command.c_str(), "r");
    char chunk[512];
    while (std::fgets(chunk, sizeof chunk, pipe) != nullptr)
        boot.said += chunk;
    const int status = pclose(pipe);
    boot.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    boot.serial = Read(folder + "/machine/serial.log");
    return boot;
}

bool Has(const std::string& text, const std::string& line) {
    return text.find(line + "\n") != std::string::npos;
}

TEST(Checkpoint_Boot, ACounterSurvivesARestartOfTheMachineFromHd0) {
    const std::string folder = testing::TempDir() + "checkpoint_boot_" + std::to_string(getpid());
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/boot-set") << "1 " << PROBE << "\n"
                                        << "3 " << INSTALL_FOLDER << "/mem\n"
                                        << "5 " << INSTALL_FOLDER << "/ata\n"
                                        << "6 " << INSTALL_FOLDER << "/store\n"
                                        << "7 " << INSTALL_FOLDER << "/restore\n"
                                        << "8 " << INSTALL_FOLDER << "/partition_table\n"
                                        << "9 " << INSTALL_FOLDER << "/partition_server\n"
                                        << "10 " << INSTALL_FOLDER << "/process_builder\n"
                                        << "12 " << INSTALL_FOLDER << "/corvash\n"
                                        << "13 " << INSTALL_FOLDER << "/checkpoint\n"
                                        << "14 " << INSTALL_FOLDER << "/page_log\n";

    const Boot cycle = Run_Boot(folder);
    ASSERT_EQ(cycle.status, 0) << cycle.said << cycle.serial;
    const std::string& s = cycle.serial;
    // The first boot: the counters count, the checkpoint goes into the log, the machine restarts.
    const auto restart = s.find("probe: restarting\n");
    ASSERT_NE(restart, std::string::npos) << s;
    EXPECT_TRUE(Has(s, "probe: hd0 has no checkpoint")) << s;
    EXPECT_TRUE(Has(s, "probe: a: static 2 heap 2 shared 2 unsaved 2 notices 0")) << s;
    EXPECT_TRUE(Has(s, "probe: b: static 1 heap 1 shared 1 unsaved 1 notices 0")) << s;
    EXPECT_TRUE(Has(s, "probe: the checkpoint module answered 1")) << s;
    EXPECT_TRUE(Has(s, "probe: b after: static 2 heap 2 shared 2 unsaved 2 notices 0")) << s;
    // The restored boot: restore chose the entry, the kernel made the counters again.
    const std::string after = s.substr(restart);
    EXPECT_TRUE(Has(after, "probe: hd0 has a checkpoint")) << after;
    EXPECT_NE(after.find("restore: log: 1 entry; last at "), std::string::npos) << after;
    EXPECT_NE(after.find("restore: log: checkpoint at "), std::string::npos) << after;
    EXPECT_TRUE(Has(after, "probe: outcome 1")) << after;
    EXPECT_TRUE(Has(after, "probe: restored: counter-a yes, counter-b yes")) << after;
    // Their saved counts are back, unsaved memory is zero, b's count after the checkpoint is
    // gone, each was told it was restored, and the call b held is answered after the restart.
    EXPECT_TRUE(Has(after, "probe: b answered its held call: yes")) << after;
    EXPECT_TRUE(Has(after, "probe: a got from b: 1")) << after;
    EXPECT_TRUE(Has(after, "probe: b let go of held calls whose callers are gone: 1")) << after;
    EXPECT_NE(after.find("probe: a: static 2 heap 2 shared 2 unsaved 0 notices 1"),
              std::string::npos)
        << after;
    EXPECT_NE(after.find("probe: b: static 1 heap 1 shared 1 unsaved 0 notices 1"),
              std::string::npos)
        << after;
    EXPECT_NE(after.find("probe: a counts on: static 3 heap 3 shared 3 unsaved 1 notices 1"),
              std::string::npos)
        << after;

    // Another vorn boot of the machine restores from the same hd0.
    const Boot again = Run_Boot(folder);
    ASSERT_EQ(again.status, 0) << again.said << again.serial;
    const std::string third = again.serial.substr(again.serial.rfind("probe: hd0 has"));
    EXPECT_TRUE(Has(third, "probe: hd0 has a checkpoint")) << third;
    EXPECT_TRUE(Has(third, "probe: restored: counter-a yes, counter-b yes")) << third;
    EXPECT_NE(third.find("probe: b: static 1 heap 1 shared 1 unsaved 0 notices 1"),
              std::string::npos)
        << third;
    std::filesystem::remove_all(folder);
}

} // namespace
