// Init's tests against the real host kernel with one deliberate defect switched on (vorn boot
// --kernel-defect): a test install from the install media under fast time, stopped at its
// restart, whose init test lines must be the sound install's with exactly the defect's checks
// FAIL and its tests' failure lines, nothing else failing. The sound run shows the list of lines
// it is judged against is what a sound kernel gives. Each boot is a CTest test of its own, so
// that ctest -j runs them side by side.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

Strings Lines_Of(const std::string& path) {
    Strings lines;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    return lines;
}

std::string Shown(const Strings& lines) {
    std::string shown;
    for (const std::string& line : lines)
        shown += "  " + line + "\n";
    return shown;
}

// Runs the command; its status (or -1) and what it wrote on both streams.
int Run_Command(const std::string& command, std::string& output) {
    FILE* pipe = popen((command + " </dev/null 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return -1;
    char chunk[512];
    while (std::fgets(chunk, sizeof chunk, pipe) != nullptr)
        output += chunk;
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Init's own test lines from "running self tests" on: each check line of its tests, and its lines
// that pass, fail or report a test's failure.
Strings Init_Test_Lines(const Strings& transcript) {
    static const std::regex check("^(derive|dma|process readings|pci|swap|hand over|page|observer "
                                  "sources|statistics|observer) test: .*: (ok|FAIL)$");
    static const std::regex own("^init: .*(PASS|FAIL|failed|did not start|not built).*");
    Strings kept;
    bool testing = false;
    for (const std::string& line : transcript) {
        testing = testing || line == "running self tests";
        if (testing && (std::regex_match(line, check) || std::regex_match(line, own)))
            kept.push_back(line);
    }
    return kept;
}

bool Failure(const std::string& line) {
    return !line.ends_with(": ok") && !line.ends_with(": PASS");
}

// The checks in order without their outcome, the failure lines of tests left out.
Strings Checks(const Strings& lines) {
    static const std::regex outcome(": (ok|FAIL|PASS)$");
    Strings checks;
    for (const std::string& line : lines) {
        if (std::regex_search(line, outcome))
            checks.push_back(std::regex_replace(line, outcome, ""));
    }
    return checks;
}

struct Defect_Case {
    std::string Defect; // vorn boot's name for it; empty: a sound kernel
    Strings Failed;     // init's failure lines, in order
};

void PrintTo(const Defect_Case& c, std::ostream* out) {
    *out << (c.Defect.empty() ? "none" : c.Defect);
}

const std::vector<Defect_Case> Cases{
    {"", {}},
    {"derive-depth-9",
     {"derive test: derived to a depth of eight, and no more: FAIL",
      "derive test: the deepest one works: FAIL",
      "derive test: derived to a depth of eight, and no more: FAIL",
      "derive test: the deepest one works: FAIL", "init: derive test failed"}},
    {"page-0-granted", {"dma test: RAM refused: FAIL", "init: dma test failed"}},
    {"command-bit-100-writable",
     {"pci test: other command bits refused: FAIL", "init: pci test failed"}},
    {"swap-leaves-first",
     {"swap test: a cap to probe 1 reaches probe 2: FAIL",
      "swap test: a cap derived from one reaches probe 2: FAIL",
      "swap test: probe 3's waiting call was answered by probe 2: FAIL", "init: swap test failed"}},
};

class Init_Defect_Boots : public testing::TestWithParam<Defect_Case> {
  protected:
    std::string folder = testing::TempDir() + "init_defects_" + std::to_string(getpid());
    void SetUp() override {
        std::system(("rm -rf '" + folder + "' && mkdir -p '" + folder + "'").c_str());
    }
    // A failed boot's logs stay for a look; its disk goes either way.
    void TearDown() override {
        std::remove((folder + "/machine/hd0.img").c_str());
        if (!HasFailure())
            std::system(("rm -rf '" + folder + "'").c_str());
    }
};

TEST_P(Init_Defect_Boots, InitsTestsFailExactlyTheDefectsChecks) {
    const Defect_Case& c = GetParam();
    std::ofstream(folder + "/keys") << "alice\nsecret\nsecret\n\n";
    // The main job's boot of the install media, stopped at its restart (--once).
    std::string command = "timeout 300 " + std::string(VORN_COMMAND) + " boot --machine '" +
                          folder + "/machine' --fast-time --framebuffer 640x480 --once" +
                          " --cmdline 'self-tests serial-console' --keys '" + folder + "/keys'";
    if (!c.Defect.empty())
        command += " --kernel-defect " + c.Defect;
    std::string said;
    const int status = Run_Command(command, said);
    const Strings serial = Lines_Of(folder + "/machine/serial.log");
    const Strings lines = Init_Test_Lines(serial);
    const std::string context = "vorn boot said:\n" + said + "init's test lines:\n" + Shown(lines) +
                                "the boot's logs: " + folder + "/machine";
    EXPECT_EQ(status, 3) << "a restart after the install; " << context;
    EXPECT_NE(std::find(serial.begin(), serial.end(), "install complete; restarting from hd0"),
              serial.end())
        << context;

    Strings failed;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(failed), Failure);
    EXPECT_EQ(failed, c.Failed) << context;
    const Strings sound = Lines_Of(std::string(TRANSCRIPTS) + "/install_media_checks.txt");
    ASSERT_FALSE(sound.empty());
    EXPECT_EQ(Checks(lines), Checks(sound)) << "every check, in order; " << context;
    if (c.Defect.empty()) {
        EXPECT_EQ(lines, sound) << context;
    }
}

INSTANTIATE_TEST_SUITE_P(KernelDefects, Init_Defect_Boots, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<Defect_Case>& info) {
                             // derive-depth-9 -> DeriveDepth9; the sound kernel's case: None.
                             const std::string& defect = info.param.Defect;
                             std::string name = defect.empty() ? "None" : "";
                             bool upper = true;
                             for (const char c : defect) {
                                 if (c == '-') {
                                     upper = true;
                                     continue;
                                 }
                                 name += upper ? static_cast<char>(std::toupper(c)) : c;
                                 upper = false;
                             }
                             return name;
                         });

// A defect vorn boot does not know is refused before any machine is made, naming those it knows.
TEST(Init_Defect_Option, AnUnknownDefectIsRefusedWithTheNamesItTakes) {
    const std::string folder =
        testing::TempDir() + "init_defects_option_" + std::to_string(getpid());
    std::string said;
    const int status = Run_Command(std::string(VORN_COMMAND) + " boot --machine '" + folder +
                                       "' --kernel-defect derive-depth-10",
                                   said);
    EXPECT_EQ(status, 2);
    EXPECT_TRUE(said.starts_with(
        "vorn boot: no kernel defect \"derive-depth-10\" (--kernel-defect takes derive-depth-9, "
        "page-0-granted, command-bit-100-writable or swap-leaves-first)\nusage: vorn boot "))
        << said;
    EXPECT_NE(access(folder.c_str(), F_OK), 0) << "no machine folder is made";
}

} // namespace
