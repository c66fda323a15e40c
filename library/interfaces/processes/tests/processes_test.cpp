// The processes family's clients in one process and its test server in another, on the host
// kernel; each test runs one case of processes_cases.cpp.
#include <gtest/gtest.h>

#include "testing/harness/test_pair.hpp"

namespace {

using Vorn::Testing::Harness::Server_And_Client;

// Each test asks for its own Server_And_Client() and names its case in a string. The compiler does
// not check that string, so a case renamed in processes_cases.cpp must be renamed here by hand.
TEST(Processes_Clients, ProcessOpensInThreePagesAndKeepsItsSegments) {
    VORN_EXPECT_CASE(Server_And_Client(), "process_opens_in_three_pages_and_keeps_its_segments");
}

TEST(Processes_Clients, ProcessPublishesAndItsControlSeesIt) {
    VORN_EXPECT_CASE(Server_And_Client(), "process_publishes_and_its_control_sees_it");
}

TEST(Processes_Clients, ExitStatusIsCheckedBeforeSendingAndEndsTheProcess) {
    // The server's process refuses nearly all its methods once it has exited, so its exit cannot
    // be shared with another test's steps.
    VORN_EXPECT_CASE(Server_And_Client(),
                     "exit_status_is_checked_before_sending_and_ends_the_process");
}

TEST(Processes_Clients, HeapBoundMovesWithinItsLimit) {
    VORN_EXPECT_CASE(Server_And_Client(), "heap_bound_moves_within_its_limit");
}

TEST(Processes_Clients, LauncherMakesProcessesChargedToABank) {
    VORN_EXPECT_CASE(Server_And_Client(), "launcher_makes_processes_charged_to_a_bank");
}

TEST(Processes_Clients, ReplacementIsReadyOnceAllowedAndCommitsOnce) {
    // The server's Commit gives true once, after Allow, and false before and after that.
    VORN_EXPECT_CASE(Server_And_Client(), "replacement_is_ready_once_allowed_and_commits_once");
}

TEST(Processes_Clients, ReplaceableHandsOverItsStateAndCaps) {
    VORN_EXPECT_CASE(Server_And_Client(), "replaceable_hands_over_its_state_and_caps");
}

TEST(Processes_Clients, MissingWordsCapsAndBytes) {
    // Objects 5 and 6 of the server give the short replies for this.
    VORN_EXPECT_CASE(Server_And_Client(), "missing_words_caps_and_bytes");
}

TEST(Processes_Clients, RestorableTakesTheNoticeAsACall) {
    VORN_EXPECT_CASE(Server_And_Client(), "restorable_takes_the_notice_as_a_call");
}

TEST(Processes_Clients, OwnProcessObjectIsCap1) {
    VORN_EXPECT_CASE(Server_And_Client(), "own_process_object_is_cap_1");
}

} // namespace
