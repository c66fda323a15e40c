// The time family's clients in one process and its test server in another, on the host
// kernel; each test runs one case of time_cases.cpp.
#include <gtest/gtest.h>

#include "testing/harness/test_pair.hpp"

namespace {

using Vorn::Testing::Harness::Server_And_Client;

TEST(Time_Clients, ClockAdvancesAndRealTimeFollowsIt) {
    VORN_EXPECT_CASE(Server_And_Client(), "clock_advances_and_real_time_follows_it");
}

TEST(Time_Clients, TimerRaisesItsSignalWhenItsDelayIsOver) {
    VORN_EXPECT_CASE(Server_And_Client(), "timer_raises_its_signal_when_its_delay_is_over");
}

TEST(Time_Clients, MissingWordsAndCapsGiveZeros) {
    VORN_EXPECT_CASE(Server_And_Client(), "missing_words_and_caps_give_zeros");
}

} // namespace
