// The Replacer on the host kernel: the replacer stand-in (the front end mem serves too) over the
// kernel's replacement mechanism, driven by a probe program that replaces Calden and the file
// server as the system's replacement tests do, and hands Calden over through mem's Replacer too,
// with mem started as init starts it. Each scenario runs in sub-banks the probe destroys at its
// end; nothing it started is left running.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/interfaces/caps/cap_set.hpp"
#include "library/interfaces/processes/replacer.hpp"
#include "platform/servers/file/tests/servers_host.hpp"
#include "platform/servers/replacer/tests/replacer_probe_scenarios.hpp"

namespace {

namespace Scenario = Vorn::Replacer_Probe::Scenario;
namespace Caps = Vorn::Replacer_Probe::Caps;
using Vorn::Host_Kernel::Message;
using Vorn::Host_Kernel::Received;
using Vorn::Testing::Server_Tests::Host_Cap;
using Vorn::Testing::Server_Tests::Word;
using Report = Vorn::Testing::Standins::Probe_Report;

// Fixture that starts one replacer server for each test and keeps the probe's caps in a vector
// indexed by Caps. A test picks a scenario, Probe runs the probe program with these caps, and
// Expect_Passed goes over its report; the replacing itself is done by the probe. A test may
// exchange a cap before it calls Probe, as the mem test does with the replacer.
class Replacer : public Vorn::Testing::Server_Tests::Servers_Host {
  protected:
    // Failures are only recorded with EXPECT, because gtest's ASSERT macros cannot be used in a
    // constructor; an empty result list must therefore leave a cap of 0 and not be indexed.
    Replacer() {
        const Server replacer = Start("replacer", VORN_REPLACER,
                                      {{"Caps.Create_Endpoint", kernel.Create_Endpoint_Cap()},
                                       {"Processes.Kernel_Replacer", kernel.Kernel_Cap(32)}});
        EXPECT_TRUE(replacer.Success) << replacer.Failure;
        replacer_ = replacer.Results.empty() ? 0 : replacer.Results[0];
        // The probe finds a cap by its place alone, so a place added to Caps stays 0 until it is
        // filled here.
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
        // Counted once the fixture's replacer, and mem where a test uses it, are running, so
        // servers that outlive the scenario belong to the baseline.
        const std::size_t before = kernel.Live_Processes();
        Report report = Run_Probe(VORN_REPLACER_PROBE, caps_, {scenario});
        // Processes may still be going away when the report arrives, so the count gets up to 5000
        // ms to fall. The equality after it is stricter than the wait: it also fails when a
        // process of the baseline has gone.
        kernel.Run_Until([&] { return kernel.Live_Processes() <= before; }, 5000);
        EXPECT_EQ(kernel.Live_Processes(), before) << "processes left running";
        return report;
    }

    // mem started as init starts it: cap 1 the create-endpoint cap, cap 2 the Get_Cap of its
    // cap set, which here holds kernel caps 3, 4 and 32 at init's places (2, 3 and 8) and
    // nothing else; its Replacer as init fetches it.
    Host_Cap Mem_Replacer() {
        const Host_Cap get_cap = kernel.Create_Host_Endpoint(
            Vorn::Interfaces::Caps::Cap_Set::Get_Cap_Endpoint, 0, [this](Received& in) {
                Message answer;
                const Word place = in.Words.empty() ? 0 : in.Words[0];
                // Place 8 gives kernel cap 32, the one the fixture's own replacer was started
                // with; place 5 gives 0 and is answered without a cap.
                const Word kernel_cap = place == 2 ? 3 : place == 3 ? 4 : place == 8 ? 32 : 0;
                if (kernel_cap != 0)
                    answer.Caps = {kernel.Kernel_Cap(kernel_cap)};
                kernel.Host_Reply(in.Reply, std::move(answer));
            });
        Vorn::Host_Kernel::Process_Options options;
        options.Name = "mem";
        options.Executable = VORN_MEM;
        options.Initial_Caps = {kernel.Create_Endpoint_Cap(), get_cap};
        std::string error;
        const auto mem = kernel.Create_Process(options, error);
        EXPECT_NE(mem, 0u) << error;
        Host_Cap replacer = 0;
        // Looks again until mem has published the interface; a mem that died ends the wait early.
        // That and the time limit both leave 0, which the caller has to check.
        kernel.Run_Until(
            [&] {
                replacer = kernel.Endpoint_Cap(
                    mem, Vorn::Interfaces::Processes::Replacer::Replacer_Interface, 0);
                return replacer != 0 || !kernel.Alive(mem);
            },
            Vorn::Testing::Standins::Time_Limit_Ms);
        return replacer;
    }

    Host_Cap replacer_ = 0;
    std::vector<Host_Cap> caps_;
};

// The whole path of a handover, ending with the new version being replaced in its turn through the
// old Replaceable cap, which shows that the cap follows the server and not its first process.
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

// The boot's Replacer: mem's front end over the same kernel cap, as init and restore use it.
TEST_F(Replacer, MemsReplacerHandsCaldenOverAndRefusesWhatIsNotAReplaceable) {
    // Only the replacer's place changes; the other caps stay the fixture's. Both scenarios run
    // against the same mem, so the second also needs the first to have left its Replacer working.
    caps_[Caps::Replacer] = Mem_Replacer();
    ASSERT_NE(caps_[Caps::Replacer], 0u) << "mem published no Replacer";
    Expect_Passed(Probe(Scenario::Calden),
                  {"Replace_Process answers a replacement",
                   "a second replacement of the process is refused", "the new version takes over",
                   "the replacement commits once ready",
                   "the old caps reach the new version, which took the count over",
                   "the old process is retired",
                   "both held Waits and the held-back Wait_With are the new version's",
                   "each held call is answered once, from the new version",
                   "the new version is replaced in its turn through the old Replaceable cap"});
    Expect_Passed(Probe(Scenario::Bad_Input),
                  {"Replace_Process of a Named cap is refused",
                   "Replace_Process of the Replacer itself is refused",
                   "Replace_Process of the Replaceable of a process that is gone is refused",
                   "released, the replacement is never ready and commits nothing",
                   "the old version serves again, with the call held back meanwhile"});
}

// State and held Wait are checked apart, since a server could keep its count and still have lost
// the reply cap of a waiting caller.
TEST_F(Replacer, ANewVersionThatRefusesLeavesTheOldOneWithItsStateAndHeldCall) {
    Expect_Passed(Probe(Scenario::Refused),
                  {"the refusing server holds a Wait",
                   "a version that refuses does not start and is never committed",
                   "the refused version is gone", "the old version kept its state",
                   "the old version kept its held call"});
}

// Refusals are tried at both entries, Replace_Process and Allow. The rest covers a new version
// that neither answers nor dies: its replacement is ended by a release, after which the call held
// back meanwhile must be answered once.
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

// The victim traps while it reads the state, so the crash falls in the middle of the take-over.
// The sound version afterwards shows that the failed attempt neither used up the held call nor
// blocks a later replacement.
TEST_F(Replacer, ANewVersionThatDiesInItsTakeOverLeavesTheOldOneServing) {
    Expect_Passed(Probe(Scenario::Crashed),
                  {"the old version holds a Wait",
                   "a new version that dies in its take-over is not committed",
                   "the old version serves on with its held call",
                   "a sound version takes over after it",
                   "its held call is answered by the new version"});
}

// Numbered lines make a mistake visible: a lost write leaves a gap, and a write done twice repeats
// a line. The 3000 lines of 6 bytes make 18000 bytes before the closing line that tells how many
// writes failed.
TEST_F(Replacer, AFileServerIsReplacedWhileACallerWritesAndNoCallIsLostOrAnsweredTwice) {
    Expect_Passed(Probe(Scenario::File),
                  {"the reader starts", "the caller is writing",
                   "the file server is replaced while the caller writes",
                   "the old process is retired", "every line of the caller is there once, in order",
                   "the reader made before goes on where it was",
                   "the version made before still commits"});
}

} // namespace
