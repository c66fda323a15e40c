// The records family's clients in one process and the record files of an in-memory file system
// in another, on the host kernel; each test runs one case of records_cases.cpp.
#include <gtest/gtest.h>

#include "library/interfaces/tests/harness/test_pair.hpp"

namespace {

using Vorn::Interfaces::Test_Harness::Pair_Options;

Pair_Options Records_Pair() {
    Pair_Options options;
    options.Server = VORN_TEST_SERVER;
    options.Client = VORN_TEST_CLIENT;
    return options;
}

TEST(Records_Clients, RowsAreReadRowByRowAndFieldByField) {
    VORN_EXPECT_CASE(Records_Pair(), "rows_are_read_row_by_row_and_field_by_field");
}

TEST(Records_Clients, SignedAndBooleanFieldsTakeTheirOwnShapes) {
    VORN_EXPECT_CASE(Records_Pair(), "signed_and_boolean_fields_take_their_own_shapes");
}

TEST(Records_Clients, VersionEditsRowsUntilCommitted) {
    VORN_EXPECT_CASE(Records_Pair(), "version_edits_rows_until_committed");
}

TEST(Records_Clients, AFileWithoutAListGetsOneThroughItsVersion) {
    VORN_EXPECT_CASE(Records_Pair(), "a_file_without_a_list_gets_one_through_its_version");
}

TEST(Records_Clients, IndexesBelowOneAreRefusedBeforeSending) {
    VORN_EXPECT_CASE(Records_Pair(), "indexes_below_one_are_refused_before_sending");
}

TEST(Records_Clients, RepliesWithShapesOfTheirOwn) {
    VORN_EXPECT_CASE(Records_Pair(), "replies_with_shapes_of_their_own");
}

} // namespace
