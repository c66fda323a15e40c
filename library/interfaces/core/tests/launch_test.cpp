// The generated launch clients in one process, each launching a copy of the launch mirror on
// the host kernel; each test runs one case of launch_cases.cpp.
#include <gtest/gtest.h>

#include "testing/harness/test_pair.hpp"

namespace {

using Vorn::Testing::Harness::Pair_Options;

Pair_Options Launch_Pair() {
    Pair_Options options;
    options.Client = VORN_TEST_CLIENT;
    options.Launchable = VORN_TEST_LAUNCHABLE;
    options.Launchable_Count = 10;
    return options;
}

TEST(Launch_Clients, CaldenSendsItsLinesInManifestOrder) {
    VORN_EXPECT_CASE(Launch_Pair(), "calden_sends_its_lines_in_manifest_order");
}

TEST(Launch_Clients, EachLaunchClientSendsTheLinesOfItsProgram) {
    VORN_EXPECT_CASE(Launch_Pair(), "each_launch_client_sends_the_lines_of_its_program");
}

TEST(Launch_Clients, NullPreviousAndSavedSendNoLines) {
    VORN_EXPECT_CASE(Launch_Pair(), "null_previous_and_saved_send_no_lines");
}

TEST(Launch_Clients, ANegativeNaturalIsRefusedBeforeSending) {
    VORN_EXPECT_CASE(Launch_Pair(), "a_negative_natural_is_refused_before_sending");
}

TEST(Launch_Clients, FailedLaunchesRaiseTheReason) {
    VORN_EXPECT_CASE(Launch_Pair(), "failed_launches_raise_the_reason");
}

} // namespace
