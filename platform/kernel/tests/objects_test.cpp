// The host kernel's banks, regions, segments, launchers and restart, driven through the
// generated clients by the objects probe (objects_probe.cpp), one scenario a test.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "library/launch/run_command_line.hpp"
#include "platform/kernel/host_kernel.hpp"

namespace {

using namespace Vorn;
using Host_Kernel::Host_Cap;
using Host_Kernel::Kernel;
using Host_Kernel::Message;
using Host_Kernel::Process_End;
using Host_Kernel::Received;

enum Scenario : std::uint32_t { BANKS = 1, SHARED = 2, DESTROYED = 4, RESTART = 5 };

class Kernel_Objects : public testing::Test {
  protected:
    Kernel kernel;
    std::vector<Process_End> ends;
    std::vector<std::string> reports;

    void SetUp() override {
        kernel.On_End = [this](const Process_End& end) { ends.push_back(end); };
        kernel.Report = [this](std::string_view text) { reports.emplace_back(text); };
    }

    Host_Cap Launcher() {
        return kernel.Launcher_Cap("objects_probe", KERNEL_OBJECTS_PROBE, "objects probe");
    }

    // Starts the probe and sends its launch call with the named caps and the scenario; the
    // reply (or the kernel's error) lands in reply.
    void Launch(Scenario scenario, std::vector<std::pair<std::string, Host_Cap>> caps,
                std::optional<Received>& reply) {
        Host_Kernel::Process_Options options;
        options.Name = "objects_probe";
        options.Executable = KERNEL_OBJECTS_PROBE;
        std::string error;
        const auto probe = kernel.Create_Process(options, error);
        ASSERT_NE(probe, 0u) << error;
        Command_Manifests::Launch_Plan plan;
        Message launch;
        caps.insert(caps.begin(), {{"Caps.Create_Endpoint", kernel.Create_Endpoint_Cap()},
                                   {"Caps.Create_Signal", kernel.Create_Signal_Cap()},
                                   {"Processes.Probe_Launcher", Launcher()}});
        for (const auto& [name, cap] : caps) {
            plan.Lines.push_back("c " + name);
            launch.Caps.push_back(cap);
        }
        plan.Lines.push_back("w Scenario");
        launch.Words = {scenario};
        launch.Has_Buffer = true;
        launch.Writable = true;
        launch.Buffer = Command_Manifests::Launch_Data(plan);
        kernel.Host_Call(kernel.Launch_Cap(probe), std::move(launch),
                         [&reply](Received& in) { reply = in; });
    }

    // Runs the scenario to its answer: empty when it succeeded, else its failure.
    std::string Run(Scenario scenario, std::vector<std::pair<std::string, Host_Cap>> caps = {}) {
        std::optional<Received> reply;
        Launch(scenario, std::move(caps), reply);
        if (!kernel.Run_Until([&] { return reply.has_value(); }, 20000))
            return "no answer";
        if (reply->Is_Error)
            return "the launch call failed with error " + std::to_string(reply->Error);
        const auto outcome =
            Command_Manifests::Read_Reply(reply->Words, reply->Caps.size(), reply->Buffer);
        return outcome.Success ? "" : outcome.Failure;
    }
};

TEST_F(Kernel_Objects, ASubBankWithALimitRefusesThePageAfterItAndUsageCountsWhatWasMade) {
    EXPECT_EQ(Run(BANKS), "");
    EXPECT_TRUE(reports.empty());
}

TEST_F(Kernel_Objects,
       ARegionSharedByTwoProcessesShowsEachOthersWritesAndPrivateMemoryStaysPrivate) {
    EXPECT_EQ(Run(SHARED), "");
    // The peer was made by the launcher and ended when its body was done.
    kernel.Run_Until([&] { return ends.size() >= 2; }, 5000);
    ASSERT_GE(ends.size(), 1u);
    EXPECT_EQ(ends.front().Name, "objects_probe");
}

TEST_F(Kernel_Objects, DestroyingABankEndsTheProcessMadeInItAndTurnsItsDependentDestroyed) {
    // The process made in the bank waits until it is ended: only the destroy can end it.
    const Host_Cap waiter =
        kernel.Launcher_Cap("waiter", KERNEL_LATE_PUBLISHER, "a process that waits");
    EXPECT_EQ(Run(DESTROYED, {{"Processes.Waiter_Launcher", waiter}}), "");
    // It ends destroyed; the probe's own end, once it has answered, may be seen before it.
    const auto destroyed = [&] {
        return std::any_of(ends.begin(), ends.end(), [](const Host_Kernel::Process_End& end) {
            return end.Name == "waiter" && end.Reason == Host_Kernel::End_Reason::DESTROYED;
        });
    };
    kernel.Run_Until(destroyed, 5000);
    EXPECT_TRUE(destroyed()) << ends.size() << " ended, none destroyed";
}

TEST_F(Kernel_Objects, ARestartKeepsSavedMemoryZeroesUnsavedMemoryAndDeliversTheRestoredNotice) {
    bool ready = false;
    std::optional<std::pair<std::uint32_t, std::string>> verdict;
    const Host_Cap peer =
        kernel.Create_Host_Endpoint(0x5EE'0000'0000'0001ull, 0, [&](Received& in) {
            const std::uint32_t code = in.Words.empty() ? 99 : in.Words[0];
            if (code == 1)
                ready = true;
            else
                verdict = {code, std::string(in.Buffer.begin(), in.Buffer.end())};
            if (in.Reply != 0)
                kernel.Host_Reply(in.Reply, {});
        });
    std::optional<Received> reply;
    Launch(RESTART, {{"Caps.Peer", peer}}, reply);
    ASSERT_TRUE(kernel.Run_Until([&] { return ready; }, 10000));
    EXPECT_FALSE(reply.has_value());
    kernel.Restart();
    ASSERT_TRUE(kernel.Run_Until([&] { return verdict.has_value(); }, 10000));
    EXPECT_EQ(verdict->first, 0u) << verdict->second;
    // The launch call was in flight: its caller got an error.
    ASSERT_TRUE(reply.has_value());
    EXPECT_TRUE(reply->Is_Error);
}

} // namespace
