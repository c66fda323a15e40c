// The kinds server on the host kernel, launched by its manifest as vorn run launches it and
// driven by its probe through the generated clients.
#include "testing/standins/standin_host.hpp"

namespace {

using Vorn::Testing::Standins::Standin_Host;

using Kinds_Server = Standin_Host;

TEST_F(Kinds_Server, KeepsLaunchersByKindAndRefusesUnknownKinds) {
    const auto server = Launch(VORN_KINDS, {});
    ASSERT_TRUE(server.Success) << server.Failure;
    ASSERT_EQ(server.Results.size(), 2u);
    ASSERT_NE(server.Results[0], 0u);
    ASSERT_NE(server.Results[1], 0u);

    int first_calls = 0, second_calls = 0;
    const auto first = Marker(101, first_calls);
    const auto second = Marker(202, second_calls);
    const auto report = Run_Probe(
        VORN_KINDS_PROBE, {server.Results[0], server.Results[1], first, second}, {101, 202});
    Expect_Passed(report, {"a kind registered is found", "an unknown kind is refused",
                           "kinds differ in their high words",
                           "a kind registered again gets the new launcher",
                           "the table finds what the registry added", "the table cannot add kinds",
                           "a kind without a launcher or the kind 0 is refused",
                           "the registry keeps its launchers when a caller closes its own"});
    EXPECT_GT(first_calls, 0);
    EXPECT_GT(second_calls, 0);
    EXPECT_TRUE(kernel.Alive(server.Process));
}

TEST_F(Kinds_Server, TheRegistrysParentIsTheTable) {
    const auto server = Launch(VORN_KINDS, {});
    ASSERT_TRUE(server.Success) << server.Failure;
    // Kind_Registry: Launch_For and Add_Kind, the table as ancestor 1; the table alone has
    // Launch_For.
    EXPECT_EQ(Call(server.Results[0], {0, 0, 4}).Caps.size(), 2u);
    EXPECT_EQ(Call(server.Results[0], {1}).Caps.size(), 1u);
    EXPECT_EQ(Call(server.Results[1], {0, 0, 4}).Caps.size(), 1u);
}

} // namespace
