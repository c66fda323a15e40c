// Vetrum's tests of the file, directory, kinds and records servers, of configuration and of
// launch names, under vorn run: each passes with no skip text; and each group of them finds a
// defect of what it tests: vorn run over an install directory in which one program is a
// test-only copy with one defect (or Vetrum itself is, for the configuration library), and
// exactly that test's line fails with its reason.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "programs/vetrum/tests/vetrum_report.hpp"
#include "testing/vorn_run/run_outcome.hpp"

namespace {

namespace Run_Outcome = Vorn::Testing::Run_Outcome;
using Vorn::Vetrum_Tests::Entry;
using Vorn::Vetrum_Tests::Find;
using Vorn::Vetrum_Tests::Read_Report;
using Vorn::Vetrum_Tests::Report;

constexpr int Time_Limit_Ms = 120000;

Report Run_Vetrum(const std::string& install, const std::string& vetrum = "vetrum") {
    Run_Outcome::Run_Settings settings;
    settings.Install_Directory = install;
    settings.Time_Limit_Ms = Time_Limit_Ms;
    const Run_Outcome::Outcome run = Run_Outcome::Run_In_Process("--fast-time", {vetrum}, settings);
    const Report report = Read_Report(run.Output);
    EXPECT_EQ(report.Entries.size(), 80u) << run.Output << run.Error;
    return report;
}

// An install directory of links to every installed program, but the one replaced by a
// test-only copy; it goes with the object.
class Install_With {
  public:
    Install_With(const std::string& program, const std::string& copy) {
        char name[] = "/tmp/vetrum_defect_XXXXXX";
        directory_ = mkdtemp(name);
        for (const auto& entry : std::filesystem::directory_iterator(VORN_INSTALL)) {
            const std::string name = entry.path().filename();
            const std::filesystem::path target =
                name == program ? std::filesystem::path(copy) : entry.path();
            std::filesystem::create_symlink(target, directory_ / name);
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

TEST(Vetrum_Servers, EveryTestOfTheServersPassesWithNoSkipText) {
    const Report report = Run_Vetrum(VORN_INSTALL);
    for (const char* name :
         {"File test", "Writer test", "Untouched buffer test", "Cap stream test", "Lines test",
          "Line edit test", "Directory test", "Null directory test", "Version test", "Kind test",
          "Records test", "Direct test", "Launch names test"})
        Expect_Line(report, name, name, "PASS");
    Expect_Line(report, "Configuration test", "Configuration test: the image is 10000 bytes",
                "PASS");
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

class Vetrum_Defects : public ::testing::TestWithParam<Defect> {};

TEST_P(Vetrum_Defects, TheTestOfWhatIsWrongFailsWithItsReason) {
    const Defect& defect = GetParam();
    const Install_With install(defect.Program, std::string(VORN_DEFECTS) + "/" + defect.Copy);
    const Report report = Run_Vetrum(install.Directory());
    Expect_Line(report, defect.Test, defect.Line, "FAIL");
}

INSTANTIATE_TEST_SUITE_P(
    Servers, Vetrum_Defects,
    ::testing::Values(
        Defect{"file", "file_loses_rollback", "File test", "File test: a rollback is not the file"},
        Defect{"file", "file_loses_delete_line", "Line edit test",
               "Line edit test: wrong lines after editing"},
        Defect{"directory", "directory_loses_rename", "Directory test",
               "Directory test: wrong entries after a rename"},
        Defect{"kinds", "kinds_knows_every_kind", "Kind test",
               "Kind test: made a file of an unknown kind"},
        Defect{"records", "records_loses_delete_row", "Records test",
               "Records test: a set or deleted row is wrong"},
        // The test goes on after a failed check: the row the rollback kept is deleted again.
        Defect{"records", "records_loses_rollback", "Direct test",
               "Direct test: a rollback kept a change: a call to the record file failed: "
               "commit the changes"},
        Defect{"ystrel", "ystrel_number_optional", "Launch names test",
               "Launch names test: a missing argument was accepted"}),
    [](const ::testing::TestParamInfo<Defect>& info) { return std::string(info.param.Copy); });

// The configuration test's defect is the library's: a Vetrum whose settings take a null tree as
// a layer.
TEST(Vetrum_Defects_Library, SettingsThatTakeANullTreeFailTheConfigurationTest) {
    const Report report = Run_Vetrum(VORN_INSTALL, VORN_VETRUM_NULL_LAYER);
    Expect_Line(report, "Configuration test",
                "Configuration test: a null tree was added as a layer", "FAIL");
}

} // namespace
