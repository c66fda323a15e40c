// The clock and timer server on a machine with fast time, its time the kernel's (the ticks
// role): the probe's spins on the clock are stepped by fast time, and every check of the probe
// still holds, the real time keeping in step with the stepped monotonic time among them.
#include "platform/servers/boot_caps/machine_host.hpp"
#include "platform/servers/clock/tests/clock_probe.hpp"

namespace {

using Vorn::Platform::Boot_Caps::Machine_Host;
namespace Probe = Vorn::Platform::Clock_Probe;

using Clock_On_A_Fast_Machine = Machine_Host;

TEST_F(Clock_On_A_Fast_Machine, ServesTheKernelsTimeTheRealTimeInStepAndTimersInOrder) {
    ASSERT_TRUE(started);
    const auto server = Launch(VORN_CLOCK, {}, {{"Time.Ticks", kernel.Device_Kernel_Cap(13)}});
    ASSERT_TRUE(server.Success) << server.Failure;
    ASSERT_EQ(server.Results.size(), 3u);
    const auto earliest = Probe::Host_Realtime();
    const auto report =
        Run_Probe(VORN_CLOCK_PROBE,
                  {kernel.Create_Endpoint_Cap(), kernel.Create_Signal_Cap(), server.Results[0],
                   server.Results[1]},
                  Probe::Words_Of(Probe::Host_Clock, earliest, Probe::Host_Clock_Synchronised()));
    Expect_Passed(report, Probe::Host_Clock_Checks);
    EXPECT_TRUE(kernel.Alive(server.Process));
}

} // namespace
