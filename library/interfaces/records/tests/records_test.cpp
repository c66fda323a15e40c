// The records family's clients in one process and the record files of an in-memory file system
// in another, on the host kernel; each test runs one case of records_cases.cpp.
#include <gtest/gtest.h>

#include "testing/harness/test_pair.hpp"

namespace {

using Vorn::Testing::Harness::Server_And_Client;

TEST(Records_Clients, RowsAreReadRowByRowAndFieldByField) {
    VORN_EXPECT_CASE(Server_And_Client(), "rows_are_read_row_by_row_and_field_by_field");
}

TEST(Records_Clients, SignedAndBooleanFieldsTakeTheirOwnShapes) {
    VORN_EXPECT_CASE(Server_And_Client(), "signed_and_boolean_fields_take_their_own_shapes");
}

TEST(Records_Clients, VersionEditsRowsUntilCommitted) {
    VORN_EXPECT_CASE(Server_And_Client(), "version_edits_rows_until_committed");
}

TEST(Records_Clients, AFileWithoutAListGetsOneThroughItsVersion) {
    VORN_EXPECT_CASE(Server_And_Client(), "a_file_without_a_list_gets_one_through_its_version");
}

TEST(Records_Clients, IndexesBelowOneAreRefusedBeforeSending) {
    VORN_EXPECT_CASE(Server_And_Client(), "indexes_below_one_are_refused_before_sending");
}

TEST(Records_Clients, RepliesWithShapesOfTheirOwn) {
    VORN_EXPECT_CASE(Server_And_Client(), "replies_with_shapes_of_their_own");
}

} // namespace
