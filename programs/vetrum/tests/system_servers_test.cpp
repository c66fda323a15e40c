// Vetrum's tests of the pipeline, user, rights and network servers, under vorn run with fast
// time: each passes with no skip text; and each group of them finds a defect of what it tests:
// vorn run over an install directory in which one program is a test-only copy with one defect,
// and exactly that test's line fails with its reason.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "programs/vetrum/tests/vetrum_report.hpp"
#include "testing/vorn_run/run_outcome.hpp"

namespace {

namespace Run_Outcome = Vorn::Testing::Run_Outcome;
using Vorn::Vetrum_Tests::Entry;
using Vorn::Vetrum_Tests::Find;
using Vorn::Vetrum_Tests::Read_Report;
using Vorn::Vetrum_Tests::Report;

// Fast time: the echo of a host that never answers waits its whole minute on the clock.
constexpr int Time_Limit_Ms = 120000;

Report Run_Vetrum(const std::string& install) {
    Run_Outcome::Run_Settings settings;
    settings.Install_Directory = install;
    settings.Time_Limit_Ms = Time_Limit_Ms;
    const Run_Outcome::Outcome run =
        Run_Outcome::Run_In_Process("--fast-time", {"vetrum"}, settings);
    const Report report = Read_Report(run.Output);
    EXPECT_EQ(report.Entries.size(), 80u) << run.Output << run.Error;
    return report;
}

// An install directory of links to every installed program but one, which is a test-only copy;
// it goes with the object.
class Install_With {
  public:
    Install_With(const std::string& program, const std::string& copy) {
        char name[] = "/tmp/vetrum_system_XXXXXX";
        directory_ = mkdtemp(name);
        for (const auto& entry : std::filesystem::directory_iterator(VORN_INSTALL)) {
            const std::string file = entry.path().filename();
            std::filesystem::create_symlink(
                file == program ? std::filesystem::path(copy) : entry.path(), directory_ / file);
        }
    }
    ~Install_With() { std::filesystem::remove_all(directory_); }
    Install_With(const Install_With&) = delete;
    Install_With& operator=(const Install_With&) = delete;

    std::string Directory() const { return directory_; }

  private:
    std::filesystem::path directory_;
};

void Expect_Line(const Report& report, const std::string& name, const std::string& text,
                 const std::string& verdict) {
    const Entry* entry = Find(report, name);
    ASSERT_NE(entry, nullptr) << name << " is not in the report";
    EXPECT_EQ(entry->Text, text);
    EXPECT_EQ(entry->Verdict, verdict) << entry->Text;
}

TEST(Vetrum_System_Servers, EveryTestOfTheServersPassesWithNoSkipText) {
    const Report report = Run_Vetrum(VORN_INSTALL);
    for (const char* name :
         {"Render test", "Pipe test", "Stage test", "User test", "Session test", "Rights test",
          "Network echo test", "Network datagram test", "Network connection test",
          "Network resolver test", "Network http test"})
        Expect_Line(report, name, name, "PASS");
}

// One defect, and the line of the test that must find it.
struct Defect {
    const char* Program;
    const char* Copy;
    const char* Test;
    const char* Line;
};

void PrintTo(const Defect& defect, std::ostream* out) {
    *out << defect.Copy;
}

class Vetrum_System_Defects : public ::testing::TestWithParam<Defect> {};

TEST_P(Vetrum_System_Defects, TheTestOfWhatIsWrongFailsWithItsReason) {
    const Defect& defect = GetParam();
    const Install_With install(defect.Program, std::string(VORN_DEFECTS) + "/" + defect.Copy);
    Expect_Line(Run_Vetrum(install.Directory()), defect.Test, defect.Line, "FAIL");
}

INSTANTIATE_TEST_SUITE_P(
    Servers, Vetrum_System_Defects,
    ::testing::Values(
        Defect{"render", "render_cuts_plain_bytes", "Render test",
               "Render test: bytes that aren't a list: [this is not a list of record]"},
        // The count is right; the bytes are not.
        Defect{"pipe", "pipe_swaps_full_writes", "Pipe test",
               "Pipe test: a full pipe: got 16384 bytes"},
        Defect{"stage", "stage_needs_no_command", "Stage test",
               "Stage test: a stage with no command succeeded"},
        // No session bank comes back: the file server starts in Vetrum's own bank.
        Defect{"user", "user_loses_new_session", "Session test",
               "Session test: the session's storage is not in the user's"},
        Defect{"rights", "rights_grants_without_sudo", "Rights test",
               "Rights test: a grant without sudo"},
        Defect{"network", "network_changes_query_ids", "Network datagram test",
               "Network datagram test: an answer to another query"}),
    [](const ::testing::TestParamInfo<Defect>& info) { return std::string(info.param.Copy); });

} // namespace
