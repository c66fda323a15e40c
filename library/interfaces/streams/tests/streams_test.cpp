// The streams family's clients in one process and its test server in another, on the host
// kernel; each test runs one case of streams_cases.cpp.
#include <gtest/gtest.h>

#include "testing/harness/test_pair.hpp"

namespace {

using Vorn::Testing::Harness::Server_And_Client;

// Hands the streams cases to GoogleTest by name, with a new Server_And_Client() for each. The
// separate pairs matter because the server's objects keep state: one case adds 8 bytes to the
// 6000-byte store, while another expects to read exactly 6000. Each string must match a
// VORN_CLIENT_CASE name in streams_cases.cpp.
TEST(Streams_Clients, StreamGivesBackTheBytesWritten) {
    VORN_EXPECT_CASE(Server_And_Client(), "stream_gives_back_the_bytes_written");
}

TEST(Streams_Clients, WritePastTheInvokeBufferIsRefusedBeforeSending) {
    VORN_EXPECT_CASE(Server_And_Client(), "write_past_the_invoke_buffer_is_refused_before_sending");
}

TEST(Streams_Clients, ReadableHandsOutSeparateReadersOnFreshCaps) {
    VORN_EXPECT_CASE(Server_And_Client(), "readable_hands_out_separate_readers_on_fresh_caps");
}

// This case leaves the store at 6008 bytes, so it can't share a server with the readable case
// above.
TEST(Streams_Clients, WriterAddsToWhatLaterReadersSee) {
    VORN_EXPECT_CASE(Server_And_Client(), "writer_adds_to_what_later_readers_see");
}

TEST(Streams_Clients, SeekableReaderSendsPositionsLowWordFirst) {
    VORN_EXPECT_CASE(Server_And_Client(), "seekable_reader_sends_positions_low_word_first");
}

TEST(Streams_Clients, CountsComeBackUnchangedAndTheArrayHoldsWhatCame) {
    VORN_EXPECT_CASE(Server_And_Client(),
                     "counts_come_back_unchanged_and_the_array_holds_what_came");
}

TEST(Streams_Clients, ReleaseAndCloseOpensFirstOrSendsNothing) {
    VORN_EXPECT_CASE(Server_And_Client(), "release_and_close_opens_first_or_sends_nothing");
}

} // namespace
