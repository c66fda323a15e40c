// Vetrum's tests of the file, directory, kinds and records servers, of configuration and of
// launch names, under vorn run: each passes with no skip text; and each group of them finds a
// defect of what it tests: vorn run over an install directory in which one program is a
// test-only copy with one defect (or Vetrum itself is, for the configuration library), and
// exactly that test's line fails with its reason.
#include <gtest/gtest.h>

#include <string>

#include "programs/vetrum/tests/vetrum_run.hpp"

namespace {

using Vorn::Vetrum_Tests::Copy_Name;
using Vorn::Vetrum_Tests::Defect;
using Vorn::Vetrum_Tests::Expect_Found;
using Vorn::Vetrum_Tests::Expect_Line;
using Vorn::Vetrum_Tests::Report;
using Vorn::Vetrum_Tests::Run_Vetrum;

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

class Vetrum_Defects : public ::testing::TestWithParam<Defect> {};

TEST_P(Vetrum_Defects, TheTestOfWhatIsWrongFailsWithItsReason) {
    Expect_Found(VORN_INSTALL, VORN_DEFECTS, GetParam());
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
    Copy_Name);

// The configuration test's defect is the library's: a Vetrum whose settings take a null tree as
// a layer.
TEST(Vetrum_Defects_Library, SettingsThatTakeANullTreeFailTheConfigurationTest) {
    const Report report = Run_Vetrum(VORN_INSTALL, VORN_VETRUM_NULL_LAYER);
    Expect_Line(report, "Configuration test",
                "Configuration test: a null tree was added as a layer", "FAIL");
}

} // namespace
