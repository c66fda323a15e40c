// Vetrum's tests of the pipeline, user, rights and network servers, under vorn run with fast
// time: each passes with no skip text; and each group of them finds a defect of what it tests:
// vorn run over an install directory in which one program is a test-only copy with one defect,
// and exactly that test's line fails with its reason.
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

TEST(Vetrum_System_Servers, EveryTestOfTheServersPassesWithNoSkipText) {
    const Report report = Run_Vetrum(VORN_INSTALL);
    for (const char* name :
         {"Render test", "Pipe test", "Stage test", "User test", "Session test", "Rights test",
          "Network echo test", "Network datagram test", "Network connection test",
          "Network resolver test", "Network http test"})
        Expect_Line(report, name, name, "PASS");
}

class Vetrum_System_Defects : public ::testing::TestWithParam<Defect> {};

TEST_P(Vetrum_System_Defects, TheTestOfWhatIsWrongFailsWithItsReason) {
    Expect_Found(VORN_INSTALL, VORN_DEFECTS, GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Servers, Vetrum_System_Defects,
    ::testing::Values(
        Defect{"render", "render_cuts_plain_bytes", "Render test",
               "Render test: bytes that aren't a list: [this is not a list of record]"},
        // The count is right; the bytes are not.
        Defect{"pipe", "pipe_swaps_full_writes", "Pipe test",
               "Pipe test: a full pipe: got 16384 bytes"},
        Defect{"stage", "stage_needs_no_command", "Stage test",
               "Stage test: a stage with no command succeeded"},
        // No session bank comes back: the file server starts in Vetrum's own bank.
        Defect{"user", "user_loses_new_session", "Session test",
               "Session test: the session's storage is not in the user's"},
        Defect{"rights", "rights_grants_without_sudo", "Rights test",
               "Rights test: a grant without sudo"},
        Defect{"network", "network_changes_query_ids", "Network datagram test",
               "Network datagram test: an answer to another query"}),
    Copy_Name);

} // namespace
