// The cap-set server on the host kernel, launched by its manifest as vorn run launches it and
// driven by its probe through the generated clients.
#include "testing/standins/standin_host.hpp"

namespace {

using Vorn::Testing::Standins::Standin_Host;

constexpr Vorn::Invocation::Word Marker_Word = 0x4D41'524B;

using Cap_Set_Server = Standin_Host;

// What the probe checks of a constructor.
const std::initializer_list<const char*> Probe_Checks{
    "a new set is empty",
    "a set takes caps until the room is used up",
    "caps come back by position from 1",
    "a position past the last is refused",
    "a full room refuses every set",
    "a released set stops answering and gives its room back",
    "null caps keep their places",
    "a set made in a bank dies with the bank, one in another bank lives on",
    "the owner cap destroys its set",
    "an owner cap long spent cannot reach a newer set",
    "at most 128 sets at once"};

TEST_F(Cap_Set_Server, ServesSetsThroughTheGeneratedClients) {
    const auto server = Launch(VORN_CAP_SETS, {});
    ASSERT_TRUE(server.Success) << server.Failure;
    ASSERT_EQ(server.Results.size(), 1u);
    ASSERT_NE(server.Results[0], 0u);

    int marker_calls = 0;
    const auto marker = Marker(Marker_Word, marker_calls);
    const auto report = Run_Probe(VORN_CAP_SETS_PROBE,
                                  {server.Results[0], marker, kernel.New_Bank()}, {Marker_Word});
    Expect_Passed(report, Probe_Checks);
    EXPECT_GT(marker_calls, 0);
    EXPECT_TRUE(kernel.Alive(server.Process));
    EXPECT_TRUE(reports.empty()) << reports.front();
}

TEST_F(Cap_Set_Server, AnswersTheLaunchWithOneConstructorWhoseParentIsTheConstructor) {
    const auto server = Launch(VORN_CAP_SETS, {});
    ASSERT_TRUE(server.Success) << server.Failure;
    ASSERT_EQ(server.Results.size(), 1u);
    // Bank_Constructor: two method slots, the plain constructor as ancestor 1.
    EXPECT_EQ(Call(server.Results[0], {0, 0, 4}).Caps.size(), 2u);
    const auto parent = Call(server.Results[0], {1});
    ASSERT_EQ(parent.Caps.size(), 1u);
    const auto methods = Call(parent.Caps[0], {0, 0, 4});
    ASSERT_EQ(methods.Caps.size(), 1u);
    // Create on the parent answers a set and its owner.
    const auto made = Call(methods.Caps[0], std::vector<Vorn::Invocation::Word>{});
    ASSERT_FALSE(made.Is_Error);
    EXPECT_EQ(made.Caps.size(), 2u);
    EXPECT_EQ(Call(made.Caps[0], {0, 0, 4}).Caps.size(), 4u);
}

// As the install list starts it: no launch call, its own object as cap 1 and the caps of its
// caps file from cap 2 (create-endpoint, rescind), in its roles' order. It publishes its
// constructor, which serves as the launched one does; the whole run of the probe passes on it.
TEST_F(Cap_Set_Server, StartedWithoutALaunchCallItPublishesItsConstructor) {
    Vorn::Host_Kernel::Process_Options options;
    options.Name = "cap_sets";
    options.Executable = VORN_CAP_SETS;
    options.Initial_Caps = {kernel.Create_Endpoint_Cap(), kernel.Rescind_Cap()};
    options.Own_Object_First = true;
    std::string error;
    const auto process = kernel.Create_Process(options, error);
    ASSERT_NE(process, 0u) << error;
    Vorn::Host_Kernel::Host_Cap constructor = 0;
    kernel.Run_Until(
        [&] {
            constructor = kernel.Published(process);
            return constructor != 0 || !kernel.Alive(process);
        },
        10000);
    ASSERT_NE(constructor, 0u) << "nothing published";

    int marker_calls = 0;
    const auto marker = Marker(Marker_Word, marker_calls);
    const auto report =
        Run_Probe(VORN_CAP_SETS_PROBE, {constructor, marker, kernel.New_Bank()}, {Marker_Word});
    Expect_Passed(report, Probe_Checks);
    EXPECT_TRUE(kernel.Alive(process));
}

} // namespace
