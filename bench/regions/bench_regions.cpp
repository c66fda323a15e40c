// bench_regions: a region of 1 MiB made by one process, mapped by a second, written and read
// through the mapping, against memcpy of 1 MiB in the second process's own memory, measured in
// the same run. Prints the medians and the ratio of a write and a read to two memcpys.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "bench/bench_support.hpp"
#include "library/launch/run_command_line.hpp"
#include "platform/kernel/host_kernel.hpp"

namespace {

using namespace Vorn;
using Host_Kernel::Host_Cap;
using Host_Kernel::Received;

[[noreturn]] void Fail(const std::string& why) {
    Bench::Fail("bench_regions", why);
}

// Starts one agent, makes its launch call and waits for the answer. A region of 0 means that no
// cap goes along, as for the maker. Every failure ends in Fail, which does not return, so main
// gets only replies that report success.
Received Launch(Host_Kernel::Kernel& kernel, const std::string& program, bool mapper,
                Host_Cap region) {
    Host_Kernel::Process_Options options{mapper ? "mapper" : "maker", program, {}, 4096};
    std::string error;
    const auto process = kernel.Create_Process(options, error);
    if (process == 0)
        Fail(error);
    Command_Manifests::Launch_Plan plan;
    Host_Kernel::Message launch;
    if (region != 0) {
        plan.Lines.push_back("c Storage.Bench_Region");
        launch.Caps.push_back(region);
    }
    // The plan names what the message carries: a "c" line for each cap, a "w" line for each word.
    plan.Lines.push_back("w Mapper");
    launch.Words.push_back(mapper ? 1 : 0);
    launch.Has_Buffer = true;
    launch.Writable = true;
    launch.Buffer = Command_Manifests::Launch_Data(plan);
    std::optional<Received> reply;
    kernel.Host_Call(kernel.Launch_Cap(process), std::move(launch),
                     [&](Received& in) { reply = in; });
    // The callback fills reply while Run_Until waits. The timeout is tested first, so an empty
    // reply is never read.
    if (!kernel.Run_Until([&] { return reply.has_value(); }, 30000) || reply->Is_Error)
        Fail("the agent did not answer its launch call");
    // A reply that is no error can still report that the launch failed, so its content is read
    // too.
    const auto outcome =
        Command_Manifests::Read_Reply(reply->Words, reply->Caps.size(), reply->Buffer);
    if (!outcome.Success)
        Fail(outcome.Failure);
    return *reply;
}

} // namespace

int main(int, char** argv) {
    const std::string program = Bench::Beside(argv[0], "bench_regions_agent");
    Host_Kernel::Kernel kernel;
    const Received made = Launch(kernel, program, false, 0);
    if (made.Caps.empty() || made.Caps[0] == 0)
        Fail("the maker answered no region");
    // The maker's first result cap becomes the mapper's region, so the maker must have answered
    // before this launch.
    const Received timed = Launch(kernel, program, true, made.Caps[0]);
    // Times are read up to index 4, so five words are needed; word 0 is not used here.
    if (timed.Words.size() < 5)
        Fail("the mapper answered no times");
    // Nanoseconds to microseconds: 61500 becomes 61.5.
    const double map = timed.Words[1] / 1000.0, write = timed.Words[2] / 1000.0,
                 read = timed.Words[3] / 1000.0, copy = timed.Words[4] / 1000.0;
    std::printf("regions map of 1 MiB from a second process: %.1f us\n", map);
    std::printf("regions write of 1 MiB through the mapping: median %.1f us\n", write);
    std::printf("regions read of 1 MiB through the mapping: median %.1f us\n", read);
    std::printf("regions memcpy of 1 MiB in the process's own memory: median %.1f us\n", copy);
    // A write and a read move 2 MiB together, hence two copies below the line: 60 and 40 against a
    // copy of 50 give 100 / 100 = 1.0.
    Bench::Print_Ratio("regions", (write + read) / (2 * copy));
    return 0;
}
