// The timer module on the host kernel, started as init starts it, driven by its probe on a
// machine with fast time: the waits end by the machine's clock, never early, and cost no
// wall-clock time; a client that sets timer after timer is served for ever.
#include <chrono>
#include <cstdint>

#include "library/interfaces/time/timer.hpp"
#include "platform/servers/boot_caps/machine_host.hpp"

namespace {

using Vorn::Platform::Boot_Caps::Machine_Host;
namespace Timer = Vorn::Interfaces::Time::Timer;

using Timer_Module = Machine_Host;

TEST_F(Timer_Module, WaitsAndTimersEndByTheMachinesClockAndNeverEarly) {
    ASSERT_TRUE(started);
    // Console 1, kernel cap 12 (the rescind cap), the ticks.
    const auto module = Start_Module(
        "timer", VORN_TIMER,
        Cap_Set("none\ncap 6\ncap 7\n", {kernel.Rescind_Cap(), kernel.Device_Kernel_Cap(13)}));
    const auto timer = Published(module, Timer::Timer_Interface);
    const auto wait = Published(module, Timer::Set_Timer_Endpoint);
    ASSERT_NE(timer, 0u);
    ASSERT_NE(wait, 0u);
    const auto began = std::chrono::steady_clock::now();
    const std::uint64_t ticks_began = machine.Time().Ticks();
    const auto report =
        Run_Probe(VORN_TIMER_PROBE, {kernel.Create_Endpoint_Cap(), kernel.Create_Signal_Cap(),
                                     kernel.Device_Kernel_Cap(13), timer, wait});
    Expect_Passed(report, {"a wait as init sleeps ends with a call on its endpoint, not early",
                           "timers fire in the order of their delays, none early",
                           "a destroyed timer never fires", "a delay of 0 fires at once",
                           "a wait with no words waits no time",
                           "a timer without a cap to raise is refused",
                           "a wait with nothing at all is refused",
                           "the module still serves after the refusals",
                           "more timers than the module has handles fire one after another, "
                           "and the cap of a timer long gone cannot cancel the one after"});
    // 3.4 seconds of the machine's time, mostly skipped: on a busy host the probe's work may
    // take a second or two of the host's, but not three quarters of the machine's.
    const auto host_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - began);
    const std::uint64_t machine_ms = machine.Time().Ticks() - ticks_began;
    EXPECT_GE(machine_ms, 3400u);
    EXPECT_LT(static_cast<std::uint64_t>(host_ms.count()) * 4, machine_ms * 3)
        << host_ms.count() << " ms of the host's time";
    EXPECT_TRUE(kernel.Alive(module));
}

} // namespace
