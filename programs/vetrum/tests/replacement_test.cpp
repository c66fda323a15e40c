// Vetrum's deferral and replace tests under vorn run with fast time: each passes with no skip
// text, with Calden, the file, directory, kinds, auth and user servers and mem's Replacer (vorn
// run's replacer stand-in) started by the tests and the run; and a Calden or a file server with
// one defect (a test-only copy in an install directory of links) fails exactly the test that
// must find it.
#include <gtest/gtest.h>

#include <string>

#include "programs/vetrum/tests/vetrum_run.hpp"

namespace {

using Vorn::Vetrum_Tests::Copy_Name;
using Vorn::Vetrum_Tests::Defect;
using Vorn::Vetrum_Tests::Entry;
using Vorn::Vetrum_Tests::Expect_Found;
using Vorn::Vetrum_Tests::Find;
using Vorn::Vetrum_Tests::Report;
using Vorn::Vetrum_Tests::Run_Vetrum;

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

class Vetrum_Replacement_Defects : public ::testing::TestWithParam<Defect> {};

TEST_P(Vetrum_Replacement_Defects, TheTestOfWhatIsWrongFailsWithItsReason) {
    Expect_Found(VORN_INSTALL, VORN_DEFECTS, GetParam());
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
    Copy_Name);

} // namespace
