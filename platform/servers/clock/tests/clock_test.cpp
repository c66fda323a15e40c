// The clock and timer server on the host kernel, launched by its manifest as vorn run launches
// it and driven by its probe through the generated clients.
#include "platform/servers/clock/tests/clock_checks.hpp"

namespace {

using Vorn::Invocation::Word;
using Vorn::Testing::Standins::Message;
using Vorn::Testing::Standins::Standin_Host;
namespace Probe = Vorn::Platform::Clock_Probe;

using Clock_Server = Vorn::Platform::Clock_Probe::Clock_Checks<Standin_Host>;

TEST_F(Clock_Server, ServesTheHostsTimeAndTimersInTheOrderOfTheirDelays) {
    Expect_Host_Clock_Served(Launch(VORN_CLOCK, {}));
}

TEST_F(Clock_Server, RunsOnFromARealTimeATestSets) {
    constexpr std::uint64_t Year_2000 = 946'684'800'000'000'000;
    const auto server = Launch(VORN_CLOCK, {"--realtime", std::to_string(Year_2000)});
    ASSERT_TRUE(server.Success) << server.Failure;
    ASSERT_EQ(server.Results.size(), 3u);
    const auto report = Run_Probe(VORN_CLOCK_PROBE,
                                  {kernel.Create_Endpoint_Cap(), kernel.Create_Signal_Cap(),
                                   server.Results[0], server.Results[1]},
                                  Probe::Words_Of(Probe::Set_Clock, Year_2000, true));
    Expect_Passed(report,
                  {"the monotonic time never goes back and advances",
                   "the real time is the one expected", "the real and monotonic times agree",
                   "the real time is trusted as expected"});
}

TEST_F(Clock_Server, RefusesARealTimeThatIsNoCount) {
    for (const char* text : {"soon", "-5", "12x", "18446744073709551616"}) {
        const auto server = Launch(VORN_CLOCK, {"--realtime", text});
        EXPECT_TRUE(server.Answered) << text;
        EXPECT_FALSE(server.Success) << text;
        EXPECT_EQ(server.Failure,
                  std::string("the real time is a count of nanoseconds, not '") + text + "'");
    }
    const auto largest = Launch(VORN_CLOCK, {"--realtime", "18446744073709551615"});
    EXPECT_TRUE(largest.Success) << largest.Failure;
}

TEST_F(Clock_Server, GoesOnServingWhenATimersCapIsNoSignal) {
    const auto server = Launch(VORN_CLOCK, {});
    ASSERT_TRUE(server.Success) << server.Failure;
    const auto methods = Call(server.Results[1], {0, 0, 1});
    ASSERT_EQ(methods.Caps.size(), 1u);
    // The exit cap ends whoever invokes it with no words: raised as a signal, it must not end
    // the server.
    Message set;
    set.Words = {0};
    set.Caps = {kernel.Exit_Cap()};
    const auto armed = Call(methods.Caps[0], std::move(set));
    ASSERT_FALSE(armed.Is_Error);
    ASSERT_EQ(armed.Caps.size(), 1u);
    kernel.Run_Until([] { return false; }, 50);
    EXPECT_TRUE(kernel.Alive(server.Process));
    const auto clock = Call(server.Results[0], {0, 0, 3});
    ASSERT_EQ(clock.Caps.size(), 3u);
    const auto monotonic = Call(clock.Caps[0], std::vector<Vorn::Invocation::Word>{});
    EXPECT_FALSE(monotonic.Is_Error);
    EXPECT_EQ(monotonic.Words.size(), 2u);
    // A timer set without a signal cap is refused and the server goes on.
    const auto refused = Call(methods.Caps[0], {10});
    EXPECT_TRUE(refused.Is_Error);
    EXPECT_TRUE(kernel.Alive(server.Process));
}

// The administration is the clock as its interface 1, and sets the real time the clock answers.
TEST_F(Clock_Server, ItsAdministrationIsTheClockAndSetsTheRealTime) {
    const auto server = Launch(VORN_CLOCK, {});
    ASSERT_TRUE(server.Success) << server.Failure;
    const auto methods = Call(server.Results[2], {0, 0, 4});
    ASSERT_EQ(methods.Caps.size(), 4u); // Monotonic, Realtime, Realtime_Is_Trusted, Set_Realtime
    EXPECT_EQ(Call(server.Results[2], {1}).Caps.size(), 1u);
    const std::uint64_t time = 1'700'000'000'000'000'000;
    EXPECT_FALSE(
        Call(methods.Caps[3], {static_cast<Word>(time), static_cast<Word>(time >> 32)}).Is_Error);
    const auto clock = Call(server.Results[0], {0, 0, 3});
    ASSERT_EQ(clock.Caps.size(), 3u);
    const auto now = Call(clock.Caps[1], std::vector<Word>{});
    ASSERT_EQ(now.Words.size(), 2u);
    const std::uint64_t read = std::uint64_t{now.Words[1]} << 32 | now.Words[0];
    EXPECT_GE(read, time);
    EXPECT_LT(read - time, 60'000'000'000u);
    const auto trusted = Call(clock.Caps[2], std::vector<Word>{});
    ASSERT_EQ(trusted.Words.size(), 1u);
    EXPECT_EQ(trusted.Words[0], 1u);
}

} // namespace
