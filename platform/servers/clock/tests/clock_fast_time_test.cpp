// The clock and timer server on a machine with fast time, its time the kernel's (the ticks
// role): the probe's spins on the clock are stepped by fast time, and every check of the probe
// still holds, the real time keeping in step with the stepped monotonic time among them.
#include <sys/timex.h>
#include <time.h>

#include "platform/servers/boot_caps/machine_host.hpp"
#include "platform/servers/clock/tests/clock_probe.hpp"

namespace {

using Vorn::Platform::Boot_Caps::Machine_Host;
namespace Probe = Vorn::Platform::Clock_Probe;

using Clock_On_A_Fast_Machine = Machine_Host;

std::uint64_t Host_Realtime() {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return static_cast<std::uint64_t>(t.tv_sec) * 1'000'000'000u +
           static_cast<std::uint64_t>(t.tv_nsec);
}

bool Host_Clock_Synchronised() {
    timex state{};
    const int answer = adjtimex(&state);
    return answer != -1 && answer != TIME_ERROR;
}

TEST_F(Clock_On_A_Fast_Machine, ServesTheKernelsTimeTheRealTimeInStepAndTimersInOrder) {
    ASSERT_TRUE(started);
    const auto server = Launch(VORN_CLOCK, {}, {{"Time.Ticks", kernel.Device_Kernel_Cap(13)}});
    ASSERT_TRUE(server.Success) << server.Failure;
    ASSERT_EQ(server.Results.size(), 3u);
    const auto earliest = Host_Realtime();
    const auto report =
        Run_Probe(VORN_CLOCK_PROBE,
                  {kernel.Create_Endpoint_Cap(), kernel.Create_Signal_Cap(), server.Results[0],
                   server.Results[1]},
                  Probe::Words_Of(Probe::Host_Clock, earliest, Host_Clock_Synchronised()));
    Expect_Passed(
        report,
        {"the monotonic time never goes back and advances", "the real time is the one expected",
         "the real and monotonic times agree", "the real time is trusted as expected",
         "signal caps are made", "the earlier timer fires first, not early",
         "a timer already due fires at once", "the later timer fires last, not early",
         "a destroyed timer never fires", "a signal that comes while the program is busy is kept",
         "timers set in any order fire in the order of their delays",
         "destroying a timer that fired changes nothing", "a timer without a signal cap is refused",
         "the clock answers at once while a timer is armed", "every signal came once"});
    EXPECT_TRUE(kernel.Alive(server.Process));
}

} // namespace
