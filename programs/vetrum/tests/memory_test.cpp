// Vetrum's tests of regions, segments and unsaved memory, under vorn run with fast time: each
// passes with no skip text (the host kernel serves them; the run gives Vetrum its bank). Built a
// second time with VETRUM_SHARED_COPIES, linked with a host kernel whose segments added without
// the shared right are not private copies: then the shared segment test fails with its reasons.
#include <gtest/gtest.h>

#include <string>

#include "programs/vetrum/tests/vetrum_run.hpp"

namespace {

using Vorn::Vetrum_Tests::Entry;
using Vorn::Vetrum_Tests::Find;
using Vorn::Vetrum_Tests::Report;
using Vorn::Vetrum_Tests::Run_Vetrum;

#ifdef VETRUM_SHARED_COPIES
TEST(Vetrum_Memory_Defect, AKernelWhosePrivateSegmentsAreSharedFailsTheSharedSegmentTest) {
    const Report report = Run_Vetrum(VORN_INSTALL);
    const Entry* entry = Find(report, "Shared segment test");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->Text, "Shared segment test: a private mapping sees a shared write: a shared "
                           "mapping sees a private write");
    EXPECT_EQ(entry->Verdict, "FAIL");
}
#else
TEST(Vetrum_Memory, EveryTestOfRegionsSegmentsAndUnsavedMemoryPassesWithNoSkipText) {
    const Report report = Run_Vetrum(VORN_INSTALL);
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
