// Vetrum's tests of banks, cap sets, processes, the timer and the times of files and
// directories, under vorn run with fast time: each passes with no skip text, and the process
// limit test finds a limit below 300. A timer that fires early, a cap-set server that keeps a
// released set, and a directory server whose listing has no times are each found by exactly
// their test: vorn run over an install directory in which one program is a test-only copy with
// that defect.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "programs/vetrum/tests/vetrum_run.hpp"

namespace {

using Vorn::Vetrum_Tests::Entry;
using Vorn::Vetrum_Tests::Find;
using Vorn::Vetrum_Tests::Install_With;
using Vorn::Vetrum_Tests::Report;
using Vorn::Vetrum_Tests::Run_Vetrum;

const Entry& Entry_Of(const Report& report, const std::string& name) {
    static const Entry missing{"(missing)", ""};
    const Entry* entry = Find(report, name);
    EXPECT_NE(entry, nullptr) << name << " is not in the report";
    return entry != nullptr ? *entry : missing;
}

TEST(Vetrum_Objects, EveryTestOfBanksCapSetsProcessesTimersAndTimesPassesWithNoSkipText) {
    const Report report = Run_Vetrum(VORN_INSTALL);
    for (const char* name : {"End process test", "Bank end test", "Times test", "Timer test",
                             "Bank dependent test", "Bank reuse test", "Release test",
                             "Bank limit test", "Cap set test", "Bank cap set test"}) {
        const Entry& entry = Entry_Of(report, name);
        EXPECT_EQ(entry.Text, name);
        EXPECT_EQ(entry.Verdict, "PASS") << entry.Text;
    }
    // The count of probes started before a launch gave no process is part of the line.
    const Entry& limit = Entry_Of(report, "Process limit test");
    EXPECT_EQ(limit.Verdict, "PASS") << limit.Text;
    const std::string prefix = "Process limit test: ";
    ASSERT_TRUE(limit.Text.starts_with(prefix) && limit.Text.ends_with(" probes")) << limit.Text;
    const int probes = std::stoi(limit.Text.substr(prefix.size()));
    EXPECT_GT(probes, 0);
    EXPECT_LT(probes, 300);
}

// One defect, and what the line of the test that must find it starts with and holds.
struct Defect {
    const char* Program;
    const char* Copy;
    const char* Test;
    const char* Starts;
    const char* Holds;
};

void PrintTo(const Defect& defect, std::ostream* out) {
    *out << defect.Copy;
}

class Vetrum_Object_Defects : public ::testing::TestWithParam<Defect> {};

TEST_P(Vetrum_Object_Defects, TheTestOfWhatIsWrongFailsWithItsReason) {
    const Defect& defect = GetParam();
    const Install_With install(VORN_INSTALL, defect.Program,
                               std::string(VORN_DEFECTS) + "/" + defect.Copy);
    const Report report = Run_Vetrum(install.Directory());
    const Entry& entry = Entry_Of(report, defect.Test);
    EXPECT_EQ(entry.Verdict, "FAIL") << entry.Text;
    EXPECT_TRUE(entry.Text.starts_with(defect.Starts)) << entry.Text;
    EXPECT_NE(entry.Text.find(defect.Holds), std::string::npos) << entry.Text;
}

INSTANTIATE_TEST_SUITE_P(
    Objects, Vetrum_Object_Defects,
    ::testing::Values(
        // 30 ms early: the 150 ms timer comes at 120 ms, more than the 20 ms allowed.
        Defect{"clock", "clock_fires_early", "Timer test",
               "Timer test: the early timer fired too soon", ""},
        // The set that was not released keeps its room, so the second set gets none; how many
        // caps the first took depends on what other tests still hold.
        Defect{"cap_sets", "cap_sets_keeps_released", "Cap set test",
               "Cap set test: a released set answered, with a length of",
               ": the second set held 0 caps, after"},
        // Each entry the test looks up is named with the reason.
        Defect{"directory", "directory_lists_no_times", "Times test",
               "Times test: b: wrong Entry_Modified: b: wrong Entry_Modified: b: wrong "
               "Entry_Modified: c: wrong Entry_Modified: sub: wrong Entry_Modified",
               ""}),
    [](const ::testing::TestParamInfo<Defect>& info) { return std::string(info.param.Copy); });

} // namespace
