// The Replacer on the host kernel: the replacer stand-in (the front end mem serves too) over the
// kernel's replacement mechanism, driven by a probe program that replaces Calden and the file
// server as the system's replacement tests do. Each scenario runs in sub-banks the probe
// destroys at its end; nothing it started is left running.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/servers/file/tests/servers_host.hpp"
#include "platform/servers/replacer/tests/replacer_probe_scenarios.hpp"

namespace {

namespace Scenario = Vorn::Replacer_Probe::Scenario;
namespace Caps = Vorn::Replacer_Probe::Caps;
using Vorn::Testing::Server_Tests::Host_Cap;
using Vorn::Testing::Server_Tests::Word;
using Report = Vorn::Testing::Standins::Probe_Report;

class Replacer : public Vorn::Testing::Server_Tests::Servers_Host {
  protected:
    Replacer() {
        const Server replacer = Start("replacer", VORN_REPLACER,
                                      {{"Caps.Create_Endpoint", kernel.Create_Endpoint_Cap()},
                                       {"Processes.Kernel_Replacer", kernel.Kernel_Cap(32)}});
        EXPECT_TRUE(replacer.Success) << replacer.Failure;
        replacer_ = replacer.Results.empty() ? 0 : replacer.Results[0];
        caps_.assign(Caps::Count, 0);
        caps_[Caps::Replacer] = replacer_;
        caps_[Caps::Calden] = kernel.Launcher_Cap("calden", VORN_CALDEN, "");
        caps_[Caps::Cap_Sets] = Cap_Sets(VORN_CAP_SETS);
        caps_[Caps::Create_Endpoint] = kernel.Create_Endpoint_Cap();
        caps_[Caps::Bank] = kernel.New_Bank();
        caps_[Caps::Victim] = kernel.Launcher_Cap("victim", VORN_REPLACER_VICTIM, "");
        caps_[Caps::File] = kernel.Launcher_Cap("file", VORN_FILE, "");
        caps_[Caps::Caller] = kernel.Launcher_Cap("caller", VORN_REPLACER_CALLER, "");
        caps_[Caps::Clock] = Clock();
    }

    // The scenario's report; the processes it started are all gone at its end.
    Report Probe(Word scenario) {
        const std::size_t before = kernel.Live_Processes();
        Report report = Run_Probe(VORN_REPLACER_PROBE, caps_, {scenario});
        kernel.Run_Until([&] { return kernel.Live_Processes() <= before; }, 5000);
        EXPECT_EQ(kernel.Live_Processes(), before) << "processes left running";
        return report;
    }

    Host_Cap replacer_ = 0;
    std::vector<Host_Cap> caps_;
};

TEST_F(Replacer, CaldenWithTwoHeldWaitsIsHandedOverAndItsOldCapsReachTheNewVersion) {
    Expect_Passed(Probe(Scenario::Calden),
                  {"the old version answers first 0", "two Waits are held by the old version",
                   "Replace_Process answers a replacement",
                   "a second replacement of the process is refused",
                   "the old version gets between calls",
                   "a commit before a new version answered commits nothing",
                   "the new version takes over", "the replacement commits once ready",
                   "the old caps reach the new version, which took the count over",
                   "the new version's own launch caps are retired", "the old process is retired",
                   "both held Waits and the held-back Wait_With are the new version's",
                   "each held call is answered once, from the new version",
                   "the new version is replaced in its turn through the old Replaceable cap"});
}

TEST_F(Replacer, ANewVersionThatRefusesLeavesTheOldOneWithItsStateAndHeldCall) {
    Expect_Passed(Probe(Scenario::Refused),
                  {"the refusing server holds a Wait",
                   "a version that refuses does not start and is never committed",
                   "the refused version is gone", "the old version kept its state",
                   "the old version kept its held call"});
}

TEST_F(Replacer, WhatIsNotAReplaceableOfALiveProcessIsRefusedAndASilentNewVersionIsNotCommitted) {
    Expect_Passed(
        Probe(Scenario::Bad_Input),
        {"Replace_Process of no cap is refused", "Replace_Process of a Named cap is refused",
         "Replace_Process of a Held_Call cap is refused",
         "Replace_Process of a Saveable cap is refused", "Replace_Process of a bank is refused",
         "Replace_Process of the Replacer itself is refused",
         "Replace_Process of a launch cap is refused",
         "Replace_Process of the Replaceable of a process that is gone is refused",
         "with no new version the old one is ready and nothing commits",
         "Allow of no cap is refused", "Allow of a Named cap is refused",
         "Allow of the old version's own launch cap is refused",
         "Allow of a process outside the replacement's bank is refused",
         "a new version that never answers is never ready nor committed",
         "released, the replacement is never ready and commits nothing",
         "a second release is no error", "the new version that never answered is gone",
         "the old version serves again, with the call held back meanwhile",
         "the call held back meanwhile is answered once"});
}

TEST_F(Replacer, ANewVersionThatDiesInItsTakeOverLeavesTheOldOneServing) {
    Expect_Passed(Probe(Scenario::Crashed),
                  {"the old version holds a Wait",
                   "a new version that dies in its take-over is not committed",
                   "the old version serves on with its held call",
                   "a sound version takes over after it",
                   "its held call is answered by the new version"});
}

TEST_F(Replacer, AFileServerIsReplacedWhileACallerWritesAndNoCallIsLostOrAnsweredTwice) {
    Expect_Passed(Probe(Scenario::File),
                  {"the reader starts", "the caller is writing",
                   "the file server is replaced while the caller writes",
                   "the old process is retired", "every line of the caller is there once, in order",
                   "the reader made before goes on where it was",
                   "the version made before still commits"});
}

} // namespace
