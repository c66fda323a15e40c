// Vetrum's tests of regions, segments and unsaved memory, under vorn run with fast time: each
// passes with no skip text (the host kernel serves them; the run gives Vetrum its bank). Built a
// second time with VETRUM_SHARED_COPIES, linked with a host kernel whose segments added without
// the shared right are not private copies: then the shared segment test fails with its reasons.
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

Report Run_Vetrum() {
    Run_Outcome::Run_Settings settings;
    settings.Install_Directory = VORN_INSTALL;
    settings.Time_Limit_Ms = Time_Limit_Ms;
    const Run_Outcome::Outcome run =
        Run_Outcome::Run_In_Process("--fast-time", {"vetrum"}, settings);
    const Report report = Read_Report(run.Output);
    EXPECT_EQ(report.Entries.size(), 80u) << run.Output << run.Error;
    return report;
}

#ifdef VETRUM_SHARED_COPIES
TEST(Vetrum_Memory_Defect, AKernelWhosePrivateSegmentsAreSharedFailsTheSharedSegmentTest) {
    const Report report = Run_Vetrum();
    const Entry* entry = Find(report, "Shared segment test");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->Text, "Shared segment test: a private mapping sees a shared write: a shared "
                           "mapping sees a private write");
    EXPECT_EQ(entry->Verdict, "FAIL");
}
#else
TEST(Vetrum_Memory, EveryTestOfRegionsSegmentsAndUnsavedMemoryPassesWithNoSkipText) {
    const Report report = Run_Vetrum();
    for (const char* name : {"Shared segment test", "Segment overlap test", "Shared regions test",
                             "Unsaved memory test", "Unsaved stack test", "Region put limit test",
                             "Region reuse test"}) {
        const Entry* entry = Find(report, name);
        ASSERT_NE(entry, nullptr) << name << " is not in the report";
        EXPECT_EQ(entry->Text, name);
        EXPECT_EQ(entry->Verdict, "PASS") << entry->Text;
    }
}
#endif

} // namespace
