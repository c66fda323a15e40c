// Vetrum's tests of regions, segments and unsaved memory, under vorn run with fast time: each
// passes with no skip text (the host kernel serves them; the run gives Vetrum its bank).
#include <gtest/gtest.h>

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

TEST(Vetrum_Memory, EveryTestOfRegionsSegmentsAndUnsavedMemoryPassesWithNoSkipText) {
    Run_Outcome::Run_Settings settings;
    settings.Install_Directory = VORN_INSTALL;
    settings.Time_Limit_Ms = Time_Limit_Ms;
    const Run_Outcome::Outcome run =
        Run_Outcome::Run_In_Process("--fast-time", {"vetrum"}, settings);
    const Report report = Read_Report(run.Output);
    ASSERT_EQ(report.Entries.size(), 80u) << run.Output << run.Error;
    for (const char* name : {"Shared segment test", "Segment overlap test", "Shared regions test",
                             "Unsaved memory test", "Unsaved stack test", "Region put limit test",
                             "Region reuse test"}) {
        const Entry* entry = Find(report, name);
        ASSERT_NE(entry, nullptr) << name << " is not in the report";
        EXPECT_EQ(entry->Text, name);
        EXPECT_EQ(entry->Verdict, "PASS") << entry->Text;
    }
}

} // namespace
