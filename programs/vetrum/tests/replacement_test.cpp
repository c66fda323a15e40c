// Vetrum's deferral and replace tests under vorn run with fast time: each passes with no skip
// text, with Calden, the file, directory, kinds, auth and user servers and mem's Replacer (vorn
// run's replacer stand-in) started by the tests and the run; and a Calden or a file server with
// one defect (a test-only copy in an install directory of links) fails exactly the test that
// must find it.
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
        char name[] = "/tmp/vetrum_replacement_XXXXXX";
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

TEST(Vetrum_Replacement, TheDeferralAndReplaceTestsPassWithNoSkipText) {
    const Report report = Run_Vetrum(VORN_INSTALL);
    for (const char* name : {"Deferral test", "Replacement test", "Replace process test",
                             "Replace file test", "Replace directory test", "Replace auth test",
                             "Replace kinds test", "Replace user test"}) {
        const Entry* entry = Find(report, name);
        ASSERT_NE(entry, nullptr) << name << " is not in the report";
        EXPECT_EQ(entry->Text, name);
        EXPECT_EQ(entry->Verdict, "PASS") << entry->Text;
    }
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

class Vetrum_Replacement_Defects : public ::testing::TestWithParam<Defect> {};

TEST_P(Vetrum_Replacement_Defects, TheTestOfWhatIsWrongFailsWithItsReason) {
    const Defect& defect = GetParam();
    const Install_With install(defect.Program, std::string(VORN_DEFECTS) + "/" + defect.Copy);
    const Report report = Run_Vetrum(install.Directory());
    const Entry* entry = Find(report, defect.Test);
    ASSERT_NE(entry, nullptr) << defect.Test << " is not in the report";
    EXPECT_EQ(entry->Text, defect.Line);
    EXPECT_EQ(entry->Verdict, "FAIL");
}

INSTANTIATE_TEST_SUITE_P(
    Servers, Vetrum_Replacement_Defects,
    ::testing::Values(
        // The first helper is answered with the second object's number.
        Defect{"calden", "calden_answers_every_object", "Deferral test",
               "Deferral test: answering the second object answered the first: first helper "
               "waited 2"},
        // The reader taken over reads "hello world" again.
        Defect{"file", "file_rewinds_readers", "Replace file test",
               "Replace file test: the reader did not go on"}),
    [](const ::testing::TestParamInfo<Defect>& info) { return std::string(info.param.Copy); });

} // namespace
