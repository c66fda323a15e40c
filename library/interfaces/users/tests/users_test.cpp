// The users family's clients in one process and its test server in another, on the host
// kernel; each test runs one case of users_cases.cpp.
#include <gtest/gtest.h>

#include "testing/harness/test_pair.hpp"

namespace {

using Vorn::Testing::Harness::Server_And_Client;

TEST(Users_Clients, LoginGivesTheUserWithItsHomeSessionsAndFirstProcess) {
    VORN_EXPECT_CASE(Server_And_Client(),
                     "login_gives_the_user_with_its_home_sessions_and_first_process");
}

TEST(Users_Clients, NewUsersLogInWithTheirOwnPassword) {
    VORN_EXPECT_CASE(Server_And_Client(), "new_users_log_in_with_their_own_password");
}

TEST(Users_Clients, RightsAreGrantedByRoleAndFinishedOnce) {
    VORN_EXPECT_CASE(Server_And_Client(), "rights_are_granted_by_role_and_finished_once");
}

TEST(Users_Clients, MissingWordsCapsAndLengths) {
    VORN_EXPECT_CASE(Server_And_Client(), "missing_words_caps_and_lengths");
}

} // namespace
