// Kettrel under Vetrum's display, background and test surface tests, run by vorn run: they pass
// with no skip text (the display test with its hand-over, its nested display, its cursor and
// workspaces stages); and over an install whose kettrel is a test-only copy that copies no
// damage onto its root, the display test fails with that reason.
#include <gtest/gtest.h>

#include "programs/vetrum/tests/vetrum_run.hpp"

namespace {

using Vorn::Vetrum_Tests::Expect_Line;
using Vorn::Vetrum_Tests::Install_With;
using Vorn::Vetrum_Tests::Report;
using Vorn::Vetrum_Tests::Run_Vetrum;

TEST(Kettrel_Vetrum, TheDisplayBackgroundAndTestSurfaceTestsPassWithNoSkipText) {
    const Report report = Run_Vetrum(VORN_INSTALL);
    for (const char* name : {"Test surface test", "Display test", "Background test"})
        Expect_Line(report, name, name, "PASS");
}

TEST(Kettrel_Vetrum, AKettrelThatCopiesNoDamageFailsTheDisplayTest) {
    const Install_With install(VORN_INSTALL, "kettrel", VORN_KETTREL_COPIES_NOTHING);
    const Report report = Run_Vetrum(install.Directory());
    Expect_Line(report, "Display test", "Display test: damage didn't reach the root", "FAIL");
}

} // namespace
