// The screens family's clients in one process and surfaces held in memory in another, on the
// host kernel; each test runs one case of screens_cases.cpp.
#include <gtest/gtest.h>

#include "testing/harness/test_pair.hpp"

namespace {

using Vorn::Testing::Harness::Server_And_Client;

TEST(Screens_Clients, DisplayMakesSurfacesAndCountsThem) {
    VORN_EXPECT_CASE(Server_And_Client(), "display_makes_surfaces_and_counts_them");
}

TEST(Screens_Clients, SurfaceBufferHoldsItsPixels) {
    VORN_EXPECT_CASE(Server_And_Client(), "surface_buffer_holds_its_pixels");
}

TEST(Screens_Clients, TestSurfaceEventsComeThroughTheReader) {
    VORN_EXPECT_CASE(Server_And_Client(), "test_surface_events_come_through_the_reader");
}

TEST(Screens_Clients, CursorKindsTravelAsTheirPositions) {
    VORN_EXPECT_CASE(Server_And_Client(), "cursor_kinds_travel_as_their_positions");
}

TEST(Screens_Clients, PointerWordsReadAsSignedAndMissingOnesAsZero) {
    VORN_EXPECT_CASE(Server_And_Client(), "pointer_words_read_as_signed_and_missing_ones_as_zero");
}

TEST(Screens_Clients, TerminalWordsAndKeys) {
    VORN_EXPECT_CASE(Server_And_Client(), "terminal_words_and_keys");
}

} // namespace
