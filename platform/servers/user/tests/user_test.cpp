// The user program on the host kernel: a home directory from the files stand-in, the cap set
// server, the Replacer, and a probe that starts users through a launcher of the kernel's and
// hands one over to a new version.
#include "testing/standins/standin_host.hpp"

namespace {

using Vorn::Testing::Standins::Standin_Host;

using User_Server = Standin_Host;

TEST_F(User_Server, ServesItsNameHomeSessionsAndFirstProcessAndIsTakenOver) {
    const auto files = Launch(VORN_FILES, {});
    ASSERT_TRUE(files.Success) << files.Failure;
    const auto cap_sets = Launch(VORN_CAP_SETS, {});
    ASSERT_TRUE(cap_sets.Success) << cap_sets.Failure;
    const auto replacer =
        Launch(VORN_REPLACER, {}, {{"Processes.Kernel_Replacer", kernel.Kernel_Cap(32)}});
    ASSERT_TRUE(replacer.Success) << replacer.Failure;
    const auto report = Run_Probe(
        VORN_USER_PROBE, {kernel.Launcher_Cap("user", VORN_USER, ""), files.Results[0],
                          kernel.Launcher_Cap("orvel", VORN_USER, "the command shell"),
                          cap_sets.Results[0], kernel.Create_Endpoint_Cap(), replacer.Results[0]});
    Expect_Passed(report,
                  {"the user answers its name, its home and its first process",
                   "a session's storage comes from the user's bank and goes back with it",
                   "a user without a home is refused", "a new version takes the user over"});
}

} // namespace
