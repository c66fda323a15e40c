// The held-call client in one process (with helpers, copies of the client program, to answer
// or release held calls) and its test server in another, on the host kernel; each test runs
// one case of held_call_cases.cpp.
#include <gtest/gtest.h>

#include "testing/harness/test_pair.hpp"

namespace {

using Vorn::Testing::Harness::Pair_Options;

Pair_Options Held_Call_Pair() {
    Pair_Options options;
    options.Server = VORN_TEST_SERVER;
    options.Client = VORN_TEST_CLIENT;
    options.Launchable = VORN_TEST_CLIENT;
    options.Launchable_Count = 2;
    return options;
}

TEST(Held_Call_Client, WaitReturnsTheNumberGivenToAnswer) {
    VORN_EXPECT_CASE(Held_Call_Pair(), "wait_returns_the_number_given_to_answer");
}

TEST(Held_Call_Client, ReleaseAnswersHeldCallsWithAnError) {
    VORN_EXPECT_CASE(Held_Call_Pair(), "release_answers_held_calls_with_an_error");
}

TEST(Held_Call_Client, AnotherObjectHoldsItsOwnCalls) {
    VORN_EXPECT_CASE(Held_Call_Pair(), "another_object_holds_its_own_calls");
}

TEST(Held_Call_Client, NegativeAnswersAndLongTextsAreRefusedBeforeSending) {
    VORN_EXPECT_CASE(Held_Call_Pair(),
                     "negative_answers_and_long_texts_are_refused_before_sending");
}

TEST(Held_Call_Client, ResultsOutOfRangeOrMissing) {
    VORN_EXPECT_CASE(Held_Call_Pair(), "results_out_of_range_or_missing");
}

} // namespace
