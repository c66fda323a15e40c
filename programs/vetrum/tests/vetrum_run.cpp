/*
 * Runs Vetrum through vorn run's in-process entry and checks single lines of its report. A defect
 * check uses it all: Install_With links up a directory with one program swapped, Run_Vetrum runs
 * over it and parses the output, and Expect_Line compares one entry.
 */
#include "programs/vetrum/tests/vetrum_run.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "testing/vorn_run/run_outcome.hpp"

namespace Vorn::Vetrum_Tests {

namespace {

namespace Run_Outcome = Vorn::Testing::Run_Outcome;

// Fast time: the echo of a host that never answers waits its whole minute on the clock.
constexpr int Time_Limit_Ms = 120000;

} // namespace

Report Run_Vetrum(const std::string& install, const std::string& vetrum) {
    Run_Outcome::Run_Settings settings;
    settings.Install_Directory = install;
    settings.Time_Limit_Ms = Time_Limit_Ms;
    const Run_Outcome::Outcome run = Run_Outcome::Run_In_Process("--fast-time", {vetrum}, settings);
    const Report report = Read_Report(run.Output);
    // A wrong count doesn't stop the caller: the report is still returned, so its line checks run
    // too.
    EXPECT_EQ(report.Entries.size(), 80u) << run.Output << run.Error;
    return report;
}

Install_With::Install_With(const std::string& install, const std::string& program,
                           const std::string& copy) {
    char name[] = "/tmp/vetrum_install_XXXXXX";
    directory_ = mkdtemp(name);
    for (const auto& entry : std::filesystem::directory_iterator(install)) {
        const std::string file = entry.path().filename();
        // With program "file", the link "file" leads to the copy and the others to the install. A
        // relative target would resolve from the link's own directory, so both paths must be
        // absolute.
        std::filesystem::create_symlink(
            file == program ? std::filesystem::path(copy) : entry.path(), directory_ / file);
    }
}

Install_With::~Install_With() {
    // Removes the links without following them, so the install and the copy stay.
    std::filesystem::remove_all(directory_);
}

void Expect_Line(const Report& report, const std::string& name, const std::string& text,
                 const std::string& verdict) {
    const Entry* entry = Find(report, name);
    // Leaves only this function, before the null entry is read.
    ASSERT_NE(entry, nullptr) << name << " is not in the report";
    EXPECT_EQ(entry->Text, text);
    EXPECT_EQ(entry->Verdict, verdict) << entry->Text;
}

void PrintTo(const Defect& defect, std::ostream* out) {
    *out << defect.Copy;
}

std::string Copy_Name(const ::testing::TestParamInfo<Defect>& info) {
    // GoogleTest takes this as the case name, so copy names need to be unique, of letters, digits
    // and underscores.
    return info.param.Copy;
}

void Expect_Found(const std::string& install, const std::string& defects, const Defect& defect) {
    // Named so that the directory outlives the run.
    const Install_With copy(install, defect.Program, defects + "/" + defect.Copy);
    Expect_Line(Run_Vetrum(copy.Directory()), defect.Test, defect.Line, "FAIL");
}

} // namespace Vorn::Vetrum_Tests
