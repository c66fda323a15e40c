// vorn boot of the boot modules of issue 24 with a probe in init's place: every check of the
// probe passes, the line it wrote on the console module's output stream is in the machine's
// console.log, and the boot ends when the probe exits.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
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

TEST(Modules_Boot, TheModulesAnswerEveryIdInitFetchesUnderVornBoot) {
    const std::string folder = testing::TempDir() + "modules_boot_" + std::to_string(getpid());
    std::system(("rm -rf '" + folder + "' && mkdir -p '" + folder + "'").c_str());
    const std::string in = VORN_INSTALL_DIR;
    std::ofstream set(folder + "/boot-set");
    set << "1 " << VORN_PROBE << "\n2 " << in << "/console\n3 " << in << "/mem\n4 " << in
        << "/pci\n6 " << in << "/store\n10 " << in << "/process_builder\n11 " << in << "/timer\n12 "
        << in << "/corvash\n13 " << in << "/checkpoint\n";
    set.close();
    const std::string command = std::string(VORN_COMMAND) + " boot --machine '" + folder +
                                "/machine' --boot-set '" + folder +
                                "/boot-set' --fast-time --once </dev/null 2>&1";
    std::string messages;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char chunk[512];
    while (std::fgets(chunk, sizeof chunk, pipe) != nullptr)
        messages += chunk;
    const int status = pclose(pipe);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << messages;
    const std::string serial = Read(folder + "/machine/serial.log");
    EXPECT_EQ(serial.find(": FAIL"), std::string::npos) << serial;
    EXPECT_NE(serial.find("probe: all checks passed\n"), std::string::npos) << serial << messages;
    EXPECT_EQ(Read(folder + "/machine/console.log"), "probe: a line of the output stream\n");
    std::system(("rm -rf '" + folder + "'").c_str());
}

} // namespace
