// Auth on the host kernel: the command finder over the install folder (directory, file, user,
// records), the kinds stand-in, the cap set server, the clock and the Replacer, and a probe
// that drives auth and hands it over to a new version.
#include <cstdlib>

#include "testing/standins/standin_host.hpp"

namespace {

using Vorn::Testing::Standins::Standin_Host;

using Auth_Server = Standin_Host;

TEST_F(Auth_Server, MakesUsersWithHomesLogsThemInAndHandsThemOver) {
    const std::string install = std::string(std::getenv("VORN_BUILD")) + "/install";
    const auto finder = Launch(VORN_COMMAND_FINDER, {install},
                               {{"Processes.Launcher_Maker", kernel.Launcher_Maker_Cap(install)}});
    ASSERT_TRUE(finder.Success) << finder.Failure;
    const auto clock = Launch(VORN_CLOCK, {});
    const auto cap_sets = Launch(VORN_CAP_SETS, {});
    ASSERT_TRUE(clock.Success && cap_sets.Success);
    const auto kinds = Launch(VORN_KINDS, {}, {{"Caps.Cap_Set_Service", cap_sets.Results[0]}});
    ASSERT_TRUE(kinds.Success) << kinds.Failure;
    const auto replacer =
        Launch(VORN_REPLACER, {}, {{"Processes.Kernel_Replacer", kernel.Kernel_Cap(32)}});
    ASSERT_TRUE(replacer.Success) << replacer.Failure;
    const auto report =
        Run_Probe(VORN_AUTH_PROBE, {kernel.Launcher_Cap("auth", VORN_AUTH, ""), finder.Results[0],
                                    kinds.Results[0], cap_sets.Results[0], clock.Results[0],
                                    kernel.Create_Endpoint_Cap(), replacer.Results[0]});
    Expect_Passed(report, {"a new user logs in with its password and no other",
                           "names and passwords that break the rules make no user",
                           "a user's home makes files and record files",
                           "a new version of auth keeps the users and their passwords",
                           "a user and a session made before the hand-over go on"});
}

} // namespace
