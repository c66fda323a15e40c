// The network, the resolver and http on the host kernel, launched by their manifests with the
// caps their launchers give them, and driven by the probe through the generated clients.
#include "testing/standins/standin_host.hpp"

namespace {

using Vorn::Testing::Standins::Standin_Host;

using Network_Standins = Standin_Host;

TEST_F(Network_Standins, AnswerTheNetworkSelfTestsCases) {
    const auto clock = Launch(VORN_CLOCK, {});
    ASSERT_TRUE(clock.Success) << clock.Failure;
    const auto network = Launch(VORN_NETWORK, {}, {{"Time.Clock_Service", clock.Results[0]}});
    ASSERT_TRUE(network.Success) << network.Failure;
    ASSERT_EQ(network.Results.size(), 2u);
    const auto resolver = Launch(VORN_RESOLVER, {},
                                 {{"Network.Remote_Hosts_Service", network.Results[1]},
                                  {"Network.Status_Service", network.Results[0]}});
    ASSERT_TRUE(resolver.Success) << resolver.Failure;
    const auto reader = kernel.Launcher_Cap("http_reader", VORN_HTTP_READER, "");
    const auto http = Launch(VORN_HTTP, {}, {{"Reader_Launch", reader}});
    ASSERT_TRUE(http.Success) << http.Failure;

    const auto report =
        Run_Probe(VORN_NETWORK_PROBE,
                  {network.Results[0], network.Results[1], resolver.Results[0], http.Results[0],
                   clock.Results[0], kernel.Create_Endpoint_Cap(), kernel.Create_Signal_Cap()});
    Expect_Passed(report,
                  {"the local address is configured after a while",
                   "the status gives the gateway and one name server",
                   "hosts answer echoes within the limit",
                   "an echo from nobody is refused once its limit has passed, never before",
                   "texts that are not addresses are refused",
                   "restricted sets give only the hosts of every prefix",
                   "the name server answers the root query over datagrams and signals the answer",
                   "the fixture echoes 3000 bytes over a connection",
                   "the resolver gives addresses and refuses unknown names",
                   "http reads the fixture's documents and refuses the rest"});
    EXPECT_TRUE(kernel.Alive(network.Process));
    EXPECT_TRUE(kernel.Alive(http.Process));
}

} // namespace
