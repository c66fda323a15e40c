// The caps family's clients in one process and its test server in another, on the host
// kernel; each test runs one case of caps_cases.cpp.
#include <gtest/gtest.h>

#include "testing/harness/test_pair.hpp"

namespace {

using Vorn::Testing::Harness::Server_And_Client;

TEST(Caps_Clients, CapSetKeepsTheCapsAppended) {
    VORN_EXPECT_CASE(Server_And_Client(), "cap_set_keeps_the_caps_appended");
}

TEST(Caps_Clients, ErrorRepliesNameTheClientInterface) {
    VORN_EXPECT_CASE(Server_And_Client(), "error_replies_name_the_client_interface");
}

TEST(Caps_Clients, PositionsBelowOneAreRefusedBeforeSending) {
    VORN_EXPECT_CASE(Server_And_Client(), "positions_below_one_are_refused_before_sending");
}

TEST(Caps_Clients, CreateInSendsTheBankCapItHolds) {
    VORN_EXPECT_CASE(Server_And_Client(), "create_in_sends_the_bank_cap_it_holds");
}

TEST(Caps_Clients, ResultsOutOfRangeOrMissing) {
    VORN_EXPECT_CASE(Server_And_Client(), "results_out_of_range_or_missing");
}

} // namespace
