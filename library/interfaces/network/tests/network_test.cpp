// The network family's clients in one process and a simulated network in another, on the host
// kernel; each test runs one case of network_cases.cpp.
#include <gtest/gtest.h>

#include "testing/harness/test_pair.hpp"

namespace {

using Vorn::Testing::Harness::Server_And_Client;

TEST(Network_Clients, StatusReportsTheLocalSettings) {
    VORN_EXPECT_CASE(Server_And_Client(), "status_reports_the_local_settings");
}

TEST(Network_Clients, NamesAndAddressesGiveHosts) {
    VORN_EXPECT_CASE(Server_And_Client(), "names_and_addresses_give_hosts");
}

TEST(Network_Clients, HostsEchoAndGiveTheirServices) {
    VORN_EXPECT_CASE(Server_And_Client(), "hosts_echo_and_give_their_services");
}

TEST(Network_Clients, ConnectionsStreamBytesUntilReleased) {
    VORN_EXPECT_CASE(Server_And_Client(), "connections_stream_bytes_until_released");
}

TEST(Network_Clients, DatagramsComeBackWholeOrCut) {
    VORN_EXPECT_CASE(Server_And_Client(), "datagrams_come_back_whole_or_cut");
}

TEST(Network_Clients, HttpSchemeReadsPages) {
    VORN_EXPECT_CASE(Server_And_Client(), "http_scheme_reads_pages");
}

TEST(Network_Clients, RepliesWithShapesOfTheirOwn) {
    VORN_EXPECT_CASE(Server_And_Client(), "replies_with_shapes_of_their_own");
}

} // namespace
