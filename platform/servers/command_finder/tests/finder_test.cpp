// The command finder on the host kernel: started by its launch call over a folder of programs,
// it answers Find with launchers the kernel made, through which a program is started by name.
#include <gtest/gtest.h>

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
using Host_Kernel::Received;

// Failure tells the two cases apart, not Caps: a reply that reports a failure still hands back the
// caps it came with, while a launch without a usable reply has none.
struct Launched {
    std::string Failure; // empty when it succeeded
    std::vector<Host_Cap> Caps;
};

// Starts the executable and launches it with the named caps, words and strings.
Launched Launch(Kernel& kernel, const std::string& executable,
                const std::vector<std::pair<std::string, Host_Cap>>& caps,
                const std::vector<std::pair<std::string, Invocation::Word>>& words,
                const std::vector<std::pair<std::string, std::string>>& strings) {
    Host_Kernel::Process_Options options;
    options.Executable = executable;
    std::string error;
    const auto process = kernel.Create_Process(options, error);
    if (process == 0)
        return {error, {}};
    // The plan names the arguments and the message carries their values, so the loops for caps and
    // words add to both in the same order. In the first test "c Caps.Create_Endpoint" is the first
    // line and its cap is launch.Caps[0].
    Command_Manifests::Launch_Plan plan;
    Message launch;
    for (const auto& [name, cap] : caps) {
        plan.Lines.push_back("c " + name);
        launch.Caps.push_back(cap);
    }
    for (const auto& [name, value] : words) {
        plan.Lines.push_back("w " + name);
        launch.Words.push_back(value);
    }
    // A string has no slot in the message: its text travels in the plan, which Launch_Data turns
    // into the buffer below.
    for (const auto& [name, text] : strings) {
        plan.Lines.push_back("s " + name);
        plan.Strings.push_back({name, text});
    }
    launch.Has_Buffer = true;
    launch.Writable = true;
    launch.Buffer = Command_Manifests::Launch_Data(plan);
    // Filled by the callback while Run_Until drives the kernel; if it is still empty at the limit,
    // the launch ends as "no answer".
    std::optional<Received> reply;
    kernel.Host_Call(kernel.Launch_Cap(process), std::move(launch),
                     [&reply](Received& in) { reply = in; });
    if (!kernel.Run_Until([&] { return reply.has_value(); }, 20000))
        return {"no answer", {}};
    // Here the call itself failed, so there is no outcome to read. A program that answers but
    // reports a failure is told by Read_Reply further down.
    if (reply->Is_Error)
        return {"the launch call failed with error " + std::to_string(reply->Error), {}};
    const auto outcome =
        Command_Manifests::Read_Reply(reply->Words, reply->Caps.size(), reply->Buffer);
    return {outcome.Success ? "" : outcome.Failure, reply->Caps};
}

TEST(Command_Finder, AProgramFoundByNameIsMadeInABankAndLaunchedWithArgumentsAndResults) {
    Kernel kernel;
    std::vector<std::string> reports;
    kernel.Report = [&](std::string_view text) { reports.emplace_back(text); };
    const Launched finder =
        Launch(kernel, COMMAND_FINDER,
               {{"Caps.Create_Endpoint", kernel.Create_Endpoint_Cap()},
                {"Processes.Launcher_Maker", kernel.Launcher_Maker_Cap(FINDER_COMMANDS)}},
               {}, {{"Directory", FINDER_COMMANDS}});
    ASSERT_EQ(finder.Failure, "");
    ASSERT_FALSE(finder.Caps.empty());
    // The probe is handed this cap as Commands.Find_Command. The emptiness check stands first
    // because indexing an empty vector is undefined.
    ASSERT_NE(finder.Caps[0], 0u);
    // The probe finds itself by name and launches the copy it found with "hello".
    const Launched probe = Launch(kernel, KERNEL_OBJECTS_PROBE,
                                  {{"Caps.Create_Endpoint", kernel.Create_Endpoint_Cap()},
                                   {"Commands.Find_Command", finder.Caps[0]}},
                                  {{"Scenario", 6}}, {});
    EXPECT_EQ(probe.Failure, "");
    // reports.front() is evaluated only when the expectation fails, and then the vector holds an
    // entry.
    EXPECT_TRUE(reports.empty()) << reports.front();
}

TEST(Command_Finder, AFolderThatCannotBeReadFailsTheLaunch) {
    Kernel kernel;
    const Launched finder =
        Launch(kernel, COMMAND_FINDER,
               {{"Caps.Create_Endpoint", kernel.Create_Endpoint_Cap()},
                {"Processes.Launcher_Maker", kernel.Launcher_Maker_Cap("/nonexistent")}},
               {}, {{"Directory", "/nonexistent"}});
    // Launch's own texts, such as "no answer", do not contain these words, so a finder that hangs
    // fails the test.
    EXPECT_NE(finder.Failure.find("cannot read /nonexistent"), std::string::npos) << finder.Failure;
}

} // namespace
