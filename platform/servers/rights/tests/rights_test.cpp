// The rights broker on the host kernel, started by its probe as the rights self test starts it,
// with two users of the user program and the clock stand-in's administration.
#include "testing/standins/standin_host.hpp"

namespace {

using Vorn::Testing::Standins::Standin_Host;

using Rights_Broker = Standin_Host;

TEST_F(Rights_Broker, GrantsUnderPolicyAndSudoToTheUserAloneUntilFinished) {
    const auto clock = Launch(VORN_CLOCK, {});
    ASSERT_TRUE(clock.Success) << clock.Failure;
    const auto first_home = Launch(VORN_FILES, {});
    const auto second_home = Launch(VORN_FILES, {});
    const auto cap_sets = Launch(VORN_CAP_SETS, {});
    ASSERT_TRUE(first_home.Success && second_home.Success && cap_sets.Success);
    const auto report = Run_Probe(VORN_RIGHTS_PROBE,
                                  {kernel.Launcher_Cap("rights", VORN_RIGHTS, ""),
                                   kernel.Launcher_Cap("user", VORN_USER, ""),
                                   first_home.Results[0], second_home.Results[0], clock.Results[2],
                                   cap_sets.Results[0], kernel.Create_Endpoint_Cap()});
    Expect_Passed(
        report,
        {"nothing is granted without a policy, without sudo, to another user or for no role",
         "a grant reaches the clock until its user finishes it",
         "the policy * allows every role, as init sets it"});
}

} // namespace
