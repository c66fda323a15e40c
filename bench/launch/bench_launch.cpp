// bench_launch: starting a trivial Vorn program through the host kernel (create the process,
// send its launch call, take the reply, see it end) against posix_spawn and waitpid of the same
// static executable, measured in the same run in alternating batches. Prints both medians and
// their ratio.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "bench/bench_support.hpp"
#include "library/launch/run_command_line.hpp"
#include "platform/kernel/host_kernel.hpp"

extern char** environ;

namespace {

using namespace Vorn;
using Bench::Clock;

constexpr unsigned Launches = 40;
constexpr unsigned Batches = 15;

[[noreturn]] void Fail(const std::string& why) {
    Bench::Fail("bench_launch", why);
}

// Microseconds per start of one batch: posix_spawn and waitpid of the executable as a plain
// Linux process (without a kernel it ends at its first kernel entry).
double Spawn_Batch(const std::string& program) {
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    const auto begin = Clock::now();
    for (unsigned i = 0; i < Launches; ++i) {
        pid_t pid = 0;
        if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0)
            Fail("posix_spawn failed");
        int status = 0;
        waitpid(pid, &status, 0);
    }
    return Bench::Per_Operation<std::micro>(begin, Launches);
}

// Microseconds per start of one batch: a process of the host kernel launched, answered and
// ended, one after another.
double Launch_Batch(Host_Kernel::Kernel& kernel, const std::string& program,
                    const std::vector<std::uint8_t>& data) {
    std::optional<Host_Kernel::Process_Id> ended;
    kernel.On_End = [&](const Host_Kernel::Process_End& end) { ended = end.Process; };
    const auto begin = Clock::now();
    for (unsigned i = 0; i < Launches; ++i) {
        std::string error;
        Host_Kernel::Process_Options options{"launch_trivial", program, {}, 64};
        const auto process = kernel.Create_Process(options, error);
        if (process == 0)
            Fail(error);
        bool answered = false, succeeded = false;
        Host_Kernel::Message launch;
        launch.Has_Buffer = true;
        launch.Writable = true;
        launch.Buffer = data;
        const auto cap = kernel.Launch_Cap(process);
        kernel.Host_Call(cap, launch, [&](Host_Kernel::Received& reply) {
            answered = true;
            succeeded = !reply.Is_Error && !reply.Words.empty() && reply.Words[0] == 0;
        });
        ended.reset();
        if (!kernel.Run_Until([&] { return answered && ended == process; }, 10000) || !succeeded)
            Fail("the program did not answer its launch call");
        kernel.Release(cap);
    }
    return Bench::Per_Operation<std::micro>(begin, Launches);
}

} // namespace

int main(int, char** argv) {
    const std::string program = Bench::Beside(argv[0], "bench_launch_trivial");
    // The launch data of a call that names nothing: an empty manifest.
    const auto data = Command_Manifests::Launch_Data({});
    Host_Kernel::Kernel kernel;
    std::vector<double> spawned, launched;
    Spawn_Batch(program); // warm the page cache and the allocator
    Launch_Batch(kernel, program, data);
    for (unsigned b = 0; b < Batches; ++b) {
        spawned.push_back(Spawn_Batch(program));
        launched.push_back(Launch_Batch(kernel, program, data));
    }
    const double spawn = Bench::Median(spawned);
    const double launch = Bench::Median(launched);
    std::printf("launch posix_spawn and waitpid: median %.1f us per start (%u batches of %u)\n",
                spawn, Batches, Launches);
    std::printf("launch create, launch call, reply and end through the host kernel: median %.1f us "
                "per start\n",
                launch);
    Bench::Print_Ratio("launch", launch / spawn);
    return 0;
}
