// vorn boot of the disk modules with a probe in init's place: both builds' numbering, a new hd0
// partitioned by vorn boot, the build's install media in the install build; every check of the
// probe passes, and the log it wrote is there on the next boot of the same machine.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

struct Boot_Run {
    // Stays -1 when the command could not be started, so a test that expects 0 fails instead of
    // passing on an empty run.
    int Status = -1;
    std::string Messages, Serial;
};

// A file that cannot be opened reads as an empty string. A search for ": FAIL" finds nothing in
// that, which is why the tests also require the probe's closing line.
std::string Read(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

class DiskModulesBoot : public testing::Test {
  protected:
    // The process id and the test's name keep the folders of tests that run at the same time
    // apart.
    std::string folder = testing::TempDir() + "disk_modules_boot_" + std::to_string(getpid()) +
                         "_" + testing::UnitTest::GetInstance()->current_test_info()->name();

    void SetUp() override {
        std::system(("rm -rf '" + folder + "' && mkdir -p '" + folder + "'").c_str());
    }
    void TearDown() override { std::system(("rm -rf '" + folder + "'").c_str()); }

    // The boot set of the build's numbering, the probe as module 1.
    void Write_Boot_Set(bool install) {
        // The number before each path is the module number the probe launches it by, so these
        // lists must agree with Numbers in the probe. The install media module takes 7 in the
        // install build, and the partition table is then 9 instead of 8, Corvash 13 instead of 12
        // and the page log 15 instead of 14.
        const std::string in = VORN_INSTALL_DIR;
        std::ofstream set(folder + "/boot-set");
        set << "1 " << VORN_PROBE << "\n5 " << in << "/ata\n6 " << in << "/store\n";
        if (install)
            set << "7 " << in << "/install_media_module\n9 " << in << "/partition_table\n10 " << in
                << "/partition_server\n13 " << in << "/corvash\n15 " << in << "/page_log\n";
        else
            set << "8 " << in << "/partition_table\n9 " << in << "/partition_server\n12 " << in
                << "/corvash\n14 " << in << "/page_log\n";
    }

    Boot_Run Boot(const std::string& options) {
        const std::string command = std::string(VORN_COMMAND) + " boot --machine '" + folder +
                                    "/machine' --boot-set '" + folder + "/boot-set' --fast-time " +
                                    "--once " + options + " </dev/null 2>&1";
        Boot_Run run;
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr)
            return run;
        char chunk[512];
        // Reads up to the end of the output before pclose waits for the command; otherwise a
        // command with much to say could block on a full pipe.
        while (std::fgets(chunk, sizeof chunk, pipe) != nullptr)
            run.Messages += chunk;
        const int status = pclose(pipe);
        // Only a normal exit has an exit status; a command ended by a signal is reported as -1.
        run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.Serial = Read(folder + "/machine/serial.log");
        return run;
    }
};

TEST_F(DiskModulesBoot, TheOtherBuildsModulesAnswerOnANewHd0) {
    Write_Boot_Set(false);
    const Boot_Run run = Boot("");
    EXPECT_EQ(run.Status, 0) << run.Messages;
    // Shows that the probe took the same numbering as the boot set, before its single checks are
    // looked at.
    EXPECT_NE(run.Serial.find("probe: the disk modules of the other build\n"), std::string::npos);
    EXPECT_EQ(run.Serial.find(": FAIL"), std::string::npos) << run.Serial;
    EXPECT_NE(run.Serial.find("probe: all checks passed\n"), std::string::npos) << run.Serial;
    EXPECT_NE(
        run.Serial.find("probe: page log: an entry written on the log partition reads back: ok"),
        std::string::npos);
}

TEST_F(DiskModulesBoot, TheInstallBuildsModulesAnswerWithTheInstallMedia) {
    Write_Boot_Set(true);
    // The word install on the command line makes the probe choose the install numbering, so it has
    // to go together with Write_Boot_Set(true). The media image becomes the second disk, which the
    // probe expects at index 1.
    const Boot_Run run =
        Boot(std::string("--install-media '") + VORN_MEDIA_IMAGE + "' --cmdline install");
    EXPECT_EQ(run.Status, 0) << run.Messages;
    EXPECT_NE(run.Serial.find("probe: the disk modules of the install build\n"), std::string::npos);
    EXPECT_EQ(run.Serial.find(": FAIL"), std::string::npos) << run.Serial;
    EXPECT_NE(
        run.Serial.find("probe: install media: /vorn/install/list is a file that reads whole: ok"),
        std::string::npos)
        << run.Serial;
    EXPECT_NE(run.Serial.find("probe: all checks passed\n"), std::string::npos) << run.Serial;
}

} // namespace
