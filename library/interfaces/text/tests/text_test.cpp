// The text family's clients in one process and the text files of an in-memory file system in
// another, on the host kernel; each test runs one case of text_cases.cpp.
#include <gtest/gtest.h>

#include "testing/harness/test_pair.hpp"

namespace {

using Vorn::Testing::Harness::Server_And_Client;

TEST(Text_Clients, LinesEndAtLineFeedsAndCarriageReturns) {
    VORN_EXPECT_CASE(Server_And_Client(), "lines_end_at_line_feeds_and_carriage_returns");
}

TEST(Text_Clients, VersionEditsFollowTheLineEndRules) {
    VORN_EXPECT_CASE(Server_And_Client(), "version_edits_follow_the_line_end_rules");
}

TEST(Text_Clients, RefusedEditsNameTheirMethod) {
    VORN_EXPECT_CASE(Server_And_Client(), "refused_edits_name_their_method");
}

TEST(Text_Clients, FileViewOfWritableLinesServesTheLines) {
    VORN_EXPECT_CASE(Server_And_Client(), "file_view_of_writable_lines_serves_the_lines");
}

TEST(Text_Clients, CountsAndLengthsOutOfRangeAreRefused) {
    VORN_EXPECT_CASE(Server_And_Client(), "counts_and_lengths_out_of_range_are_refused");
}

} // namespace
