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

// Started as the install list starts them, with no launch call and their caps at fixed numbers:
// the network publishes its whole stack, whose interfaces 1 and 4 are the remote hosts and the
// status that restore hands on; the resolver, given those two after its endpoints' maker,
// publishes itself.
TEST_F(Network_Standins, StartedWithoutALaunchCallTheyPublishWhatTheInstallHandsOn) {
    const auto start = [&](const char* name, const char* executable,
                           std::vector<Vorn::Host_Kernel::Host_Cap> caps) {
        Vorn::Host_Kernel::Process_Options options;
        options.Name = name;
        options.Executable = executable;
        options.Initial_Caps = std::move(caps);
        options.Own_Object_First = true;
        std::string error;
        const auto process = kernel.Create_Process(options, error);
        EXPECT_NE(process, 0u) << error;
        Vorn::Host_Kernel::Host_Cap published = 0;
        kernel.Run_Until(
            [&] {
                published = kernel.Published(process);
                return published != 0 || !kernel.Alive(process);
            },
            10000);
        return published;
    };
    // No ticks here (no machine): the network's time stands still, which these calls need not.
    const auto stack = start("network", VORN_NETWORK, {kernel.Create_Endpoint_Cap(), 0, 0, 0});
    ASSERT_NE(stack, 0u) << "the network published nothing";
    const auto hosts = Call(stack, {1});
    const auto status = Call(stack, {4});
    ASSERT_EQ(hosts.Caps.size(), 1u);
    ASSERT_EQ(status.Caps.size(), 1u);
    // Remote_Hosts has two methods (Get_Host, Restrict), Status five (four caps a reply).
    EXPECT_EQ(Call(hosts.Caps[0], {0, 0, 4}).Caps.size(), 2u);
    EXPECT_EQ(Call(status.Caps[0], {0, 0, 4}).Caps.size(), 4u);
    EXPECT_EQ(Call(status.Caps[0], {0, 4, 4}).Caps.size(), 1u);
    // Interfaces 2 and 3 are this machine as a host and the stack's name; 6 is none.
    EXPECT_EQ(Call(Call(stack, {2}).Caps.at(0), {0, 0, 4}).Caps.size(), 3u);
    EXPECT_EQ(Call(Call(stack, {3}).Caps.at(0), {0, 0, 4}).Caps.size(), 1u);
    EXPECT_TRUE(Call(stack, {6}).Caps.empty());

    const auto resolver = start("resolver", VORN_RESOLVER,
                                {kernel.Create_Endpoint_Cap(), hosts.Caps[0], status.Caps[0]});
    ASSERT_NE(resolver, 0u) << "the resolver published nothing";
    EXPECT_EQ(Call(resolver, {0, 0, 4}).Caps.size(), 1u);
}

} // namespace
