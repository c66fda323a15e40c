// The storage family's clients in one process and its test server in another, on the host
// kernel; each test runs one case of storage_cases.cpp.
#include <gtest/gtest.h>

#include "testing/harness/test_pair.hpp"

namespace {

using Vorn::Testing::Harness::Server_And_Client;

// Hands storage cases to GoogleTest by name. Each test builds its own Server_And_Client() in the
// macro call, so the tests share no object declared here and need no particular order. A case name
// is a plain string that the compiler can't match against the case itself: renaming a case means
// changing its string here as well, and a new case needs its own TEST before this program runs it.
TEST(Storage_Clients, BankReservesRegionsAndCountsTheirPages) {
    VORN_EXPECT_CASE(Server_And_Client(), "bank_reserves_regions_and_counts_their_pages");
}

TEST(Storage_Clients, SizesAndPageCountsTakeBothWords) {
    VORN_EXPECT_CASE(Server_And_Client(), "sizes_and_page_counts_take_both_words");
}

TEST(Storage_Clients, SubBankKeepsItsPageLimit) {
    VORN_EXPECT_CASE(Server_And_Client(), "sub_bank_keeps_its_page_limit");
}

TEST(Storage_Clients, DependentLearnsThatItsBankWasDestroyed) {
    VORN_EXPECT_CASE(Server_And_Client(), "dependent_learns_that_its_bank_was_destroyed");
}

TEST(Storage_Clients, RegionMessagesNameTheClientInterface) {
    VORN_EXPECT_CASE(Server_And_Client(), "region_messages_name_the_client_interface");
}

TEST(Storage_Clients, SubregionSharesThePagesOfItsRegion) {
    VORN_EXPECT_CASE(Server_And_Client(), "subregion_shares_the_pages_of_its_region");
}

TEST(Storage_Clients, ByteArraysPastTheirLimitsAreRefusedBeforeSending) {
    VORN_EXPECT_CASE(Server_And_Client(),
                     "byte_arrays_past_their_limits_are_refused_before_sending");
}

TEST(Storage_Clients, MissingResultWordsReadAsZero) {
    VORN_EXPECT_CASE(Server_And_Client(), "missing_result_words_read_as_zero");
}

} // namespace
