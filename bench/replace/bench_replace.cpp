// bench_replace: a running server replaced by a new version through the Replacer, from
// Replace_Process to Commit, while it holds 1,000 held calls and 10,000 caps to its objects
// are in a client's table, against starting the same program (Calden) fresh and answering one
// call, measured in the same run in alternating turns by the program replace_driver. Prints
// both medians and their ratio.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "bench/bench_support.hpp"
#include "library/launch/run_command_line.hpp"
#include "platform/kernel/host_kernel.hpp"

namespace {

using namespace Vorn;
using Bench::Clock;
using Host_Kernel::Host_Cap;
using Host_Kernel::Message;
using Host_Kernel::Received;

// Sent to the driver as its number of turns and also the count expected of each mark. With the
// first turn dropped, ten remain for each median.
constexpr Invocation::Word Turns = 11; // the first is a warm-up

[[noreturn]] void Fail(const std::string& why) {
    Bench::Fail("bench_replace", why);
}

// Starts a stand-in and makes its launch call with the caps under their role names; its first
// result cap.
Host_Cap Start(Host_Kernel::Kernel& kernel, const std::string& name, const char* executable,
               const std::vector<std::pair<std::string, Host_Cap>>& roles) {
    std::string error;
    Host_Kernel::Process_Options options;
    options.Name = name;
    options.Executable = executable;
    const auto process = kernel.Create_Process(options, error);
    if (process == 0)
        Fail(name + ": " + error);
    Command_Manifests::Launch_Plan plan;
    Message launch;
    // Each role adds one line and one cap in the same step, so the names and the caps stay in the
    // same order.
    for (const auto& [role, cap] : roles) {
        plan.Lines.push_back("c " + role);
        launch.Caps.push_back(cap);
    }
    launch.Has_Buffer = true;
    launch.Writable = true;
    launch.Buffer = Command_Manifests::Launch_Data(plan);
    const auto reply = kernel.Call_And_Wait(kernel.Launch_Cap(process), std::move(launch), 10000);
    // The tests run left to right, so Caps[0] is read only from a reply that came, is no error and
    // has a cap. A first cap of 0 counts as a failed start.
    if (!reply || reply->Is_Error || reply->Caps.empty() || reply->Caps[0] == 0)
        Fail(name + " did not start");
    return reply->Caps[0];
}

} // namespace

int main(int, char** argv) {
    Host_Kernel::Kernel kernel;
    const Host_Cap cap_sets = Start(kernel, "cap_sets", VORN_CAP_SETS,
                                    {{"Caps.Create_Endpoint", kernel.Create_Endpoint_Cap()},
                                     {"Caps.Rescind_Cap", kernel.Rescind_Cap()}});
    const Host_Cap replacer = Start(kernel, "replacer", VORN_REPLACER,
                                    {{"Caps.Create_Endpoint", kernel.Create_Endpoint_Cap()},
                                     {"Processes.Kernel_Replacer", kernel.Kernel_Cap(32)}});
    // Indexed by the mark word itself, 1 to 4, so entry 0 stays empty.
    std::vector<Clock::time_point> marks[5];
    const Host_Cap mark =
        kernel.Create_Host_Endpoint(0x5EED'0000'0000'0003ull, 0, [&](Received& in) {
            // The clock is read before the bookkeeping, so storing the time adds nothing to the
            // part that an end mark closes.
            const Clock::time_point now = Clock::now();
            if (!in.Words.empty() && in.Words[0] >= 1 && in.Words[0] <= 4)
                marks[in.Words[0]].push_back(now);
            // Every mark is answered, even one with a word out of range, because the driver waits
            // for the reply before it goes on.
            kernel.Host_Reply(in.Reply, {});
        });

    std::string error;
    Host_Kernel::Process_Options options;
    options.Name = "replace_driver";
    options.Executable = Bench::Beside(argv[0], "bench_replace_driver");
    // The driver is not started through Start: its launch call carries a word and has no plan to
    // name its caps.
    const auto driver = kernel.Create_Process(options, error);
    if (driver == 0)
        Fail(error);
    Message run;
    run.Words = {Turns};
    // The driver finds these by position, so their order must match its Given enum, from Replacer
    // at 0 to Marker at 7.
    run.Caps = {replacer,
                kernel.Launcher_Cap("calden", VORN_CALDEN, ""),
                cap_sets,
                kernel.Create_Endpoint_Cap(),
                kernel.New_Bank(),
                kernel.Kernel_Cap(30),
                kernel.Kernel_Cap(31),
                mark};
    // The marks come in while this call waits, so the vectors are complete only once it has
    // returned.
    const auto done = kernel.Call_And_Wait(kernel.Launch_Cap(driver), std::move(run), 600000);
    if (!done || done->Is_Error || done->Words.size() < 2)
        Fail("the driver did not finish");
    // Word 0 is the driver's failure count and word 1 the step of its first failure; one failure
    // is enough to discard the run.
    if (done->Words[0] != 0)
        Fail(std::to_string(done->Words[0]) + " turns failed, the first at step " +
             std::to_string(done->Words[1]));
    // With one entry per turn in each vector, index t means the same turn in all four, which the
    // subtractions below rely on.
    for (int m = 1; m <= 4; ++m)
        if (marks[m].size() != Turns)
            Fail("the driver marked " + std::to_string(marks[m].size()) + " turns");
    std::vector<double> fresh, replaced;
    // Starts at 1 to leave out the warm-up turn.
    for (std::size_t t = 1; t < Turns; ++t) {
        // Marks 1 and 2 enclose the fresh start, marks 3 and 4 the replacement. A begin at 5000 us
        // and an end at 5800 us give 800.
        fresh.push_back(
            std::chrono::duration<double, std::micro>(marks[2][t] - marks[1][t]).count());
        replaced.push_back(
            std::chrono::duration<double, std::micro>(marks[4][t] - marks[3][t]).count());
    }
    const double start = Bench::Median(fresh);
    const double replace = Bench::Median(replaced);
    std::printf(
        "replace a fresh start of calden and one call answered: median %.1f us (%u turns)\n", start,
        Turns - 1);
    std::printf("replace Replace_Process to Commit with 1000 held calls and 10000 caps to its "
                "objects: median %.1f us\n",
                replace);
    // Above 1 the replacement takes longer than a fresh start: 1200 us against 800 us gives 1.5.
    Bench::Print_Ratio("replace", replace / start);
    return 0;
}
