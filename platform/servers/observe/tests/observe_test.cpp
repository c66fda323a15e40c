// The observe server on the host kernel, over the kernel's process readings: a probe makes
// banks, starts processes in them and observes them.
#include "testing/standins/standin_host.hpp"

namespace {

using Vorn::Testing::Standins::Standin_Host;

// Both are numbers for kernel.Kernel_Cap: the readings go to observe when it is launched, the
// prime bank to the probe.
constexpr std::uint32_t Prime_Bank_Cap = 17, Readings_Cap = 43;

TEST_F(Standin_Host, ObserveScopesItsObserversByBankAndCountsTheSystem) {
    // Observe is started first because the two caps it returns are the first two the probe is
    // given.
    const auto observe =
        Launch(VORN_OBSERVE, {}, {{"Processes.Process_Readings", kernel.Kernel_Cap(Readings_Cap)}});
    ASSERT_TRUE(observe.Success) << observe.Failure;
    // An ASSERT, since the lines below index both results.
    ASSERT_EQ(observe.Results.size(), 2u);
    // The probe takes these caps by position and runs its checks only when there are exactly five,
    // so a change of the order or the number has to be made in its main too.
    const auto report =
        Run_Probe(VORN_OBSERVE_PROBE,
                  {observe.Results[0], observe.Results[1], kernel.Kernel_Cap(Prime_Bank_Cap),
                   kernel.Launcher_Cap("echo", VORN_ECHO, ""), kernel.Create_Endpoint_Cap()});
    // These strings repeat the names the probe passes to Check; a check that is renamed there has
    // to be renamed here.
    Expect_Passed(report, {"the prime bank's observer starts at idle and sees every process",
                           "a bank's observer sees its process and nothing else",
                           "a process outside the scope is refused",
                           "a bank's scope holds the banks below it",
                           "the empty bank's observer sees nothing",
                           "released observers, made-up tokens and destroyed banks are refused",
                           "the statistics count the processes and the times only go up",
                           "without mem and the store their counts are 0"});
}

} // namespace
