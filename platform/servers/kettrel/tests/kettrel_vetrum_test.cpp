// Kettrel under Vetrum's display, background and test surface tests, run by vorn run: they pass
// with no skip text (the display test with its hand-over, its nested display, its cursor and
// workspaces stages); and over an install whose kettrel is a test-only copy that copies no
// damage onto its root, the display test fails with that reason.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "programs/vetrum/tests/vetrum_report.hpp"
#include "testing/vorn_run/run_outcome.hpp"

namespace {

namespace Run_Outcome = Vorn::Testing::Run_Outcome;
using Vorn::Vetrum_Tests::Entry;
using Vorn::Vetrum_Tests::Find;
using Vorn::Vetrum_Tests::Read_Report;
using Vorn::Vetrum_Tests::Report;

constexpr int Time_Limit_Ms = 180000;

Report Run_Vetrum(const std::string& install) {
    Run_Outcome::Run_Settings settings;
    settings.Install_Directory = install;
    settings.Time_Limit_Ms = Time_Limit_Ms;
    const Run_Outcome::Outcome run =
        Run_Outcome::Run_In_Process("--fast-time", {"vetrum"}, settings);
    const Report report = Read_Report(run.Output);
    EXPECT_FALSE(report.Summary.empty()) << run.Output << run.Error;
    return report;
}

void Expect_Line(const Report& report, const std::string& name, const std::string& text,
                 const std::string& verdict) {
    const Entry* entry = Find(report, name);
    ASSERT_NE(entry, nullptr) << name << " is not in the report";
    EXPECT_EQ(entry->Text, text);
    EXPECT_EQ(entry->Verdict, verdict) << entry->Text;
}

// An install directory of links to every installed program, kettrel's to the copy; it goes
// with the object.
class Install_With_Copy {
  public:
    explicit Install_With_Copy(const std::string& copy) {
        char name[] = "/tmp/kettrel_defect_XXXXXX";
        directory_ = mkdtemp(name);
        for (const auto& entry : std::filesystem::directory_iterator(VORN_INSTALL)) {
            const std::string program = entry.path().filename();
            std::filesystem::create_symlink(program == "kettrel" ? std::filesystem::path(copy)
                                                                 : entry.path(),
                                            directory_ / program);
        }
    }
    ~Install_With_Copy() { std::filesystem::remove_all(directory_); }
    Install_With_Copy(const Install_With_Copy&) = delete;
    Install_With_Copy& operator=(const Install_With_Copy&) = delete;

    std::string Directory() const { return directory_; }

  private:
    std::filesystem::path directory_;
};

TEST(Kettrel_Vetrum, TheDisplayBackgroundAndTestSurfaceTestsPassWithNoSkipText) {
    const Report report = Run_Vetrum(VORN_INSTALL);
    for (const char* name : {"Test surface test", "Display test", "Background test"})
        Expect_Line(report, name, name, "PASS");
}

TEST(Kettrel_Vetrum, AKettrelThatCopiesNoDamageFailsTheDisplayTest) {
    const Install_With_Copy install(VORN_KETTREL_COPIES_NOTHING);
    const Report report = Run_Vetrum(install.Directory());
    Expect_Line(report, "Display test", "Display test: damage didn't reach the root", "FAIL");
}

} // namespace
