// The common family's clients in one process and its test server in another, on the host
// kernel; each test runs one case of common_cases.cpp.
#include <gtest/gtest.h>

#include "testing/harness/test_pair.hpp"

namespace {

using Vorn::Testing::Harness::Server_And_Client;

TEST(Common_Clients, TreeWalksBranchesAndLeaves) {
    VORN_EXPECT_CASE(Server_And_Client(), "tree_walks_branches_and_leaves");
}

TEST(Common_Clients, TreeErrorsNameTheMethod) {
    VORN_EXPECT_CASE(Server_And_Client(), "tree_errors_name_the_method");
}

TEST(Common_Clients, EntryIndexesBelowOneAreRefusedBeforeSending) {
    VORN_EXPECT_CASE(Server_And_Client(), "entry_indexes_below_one_are_refused_before_sending");
}

TEST(Common_Clients, NamesComeBackWholeAndNeverPastTheBytesSent) {
    VORN_EXPECT_CASE(Server_And_Client(), "names_come_back_whole_and_never_past_the_bytes_sent");
}

TEST(Common_Clients, EntryKindsPastTheLastAndMissingWords) {
    VORN_EXPECT_CASE(Server_And_Client(), "entry_kinds_past_the_last_and_missing_words");
}

} // namespace
