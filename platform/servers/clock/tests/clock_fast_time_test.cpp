// The clock and timer server on a machine with fast time, its time the kernel's (the ticks
// role): the probe's spins on the clock are stepped by fast time, and every check of the probe
// still holds, the real time keeping in step with the stepped monotonic time among them.
#include "platform/servers/boot_caps/machine_host.hpp"
#include "platform/servers/clock/tests/clock_checks.hpp"

namespace {

using Clock_On_A_Fast_Machine =
    Vorn::Platform::Clock_Probe::Clock_Checks<Vorn::Platform::Boot_Caps::Machine_Host>;

TEST_F(Clock_On_A_Fast_Machine, ServesTheKernelsTimeTheRealTimeInStepAndTimersInOrder) {
    ASSERT_TRUE(started);
    Expect_Host_Clock_Served(
        Launch(VORN_CLOCK, {}, {{"Time.Ticks", kernel.Device_Kernel_Cap(13)}}));
}

} // namespace
