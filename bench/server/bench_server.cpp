// bench_server: calls per second to a server on the framework's Start_Server (one handler,
// dispatched by endpoint, replied by the framework) against the raw receive-and-reply loop of
// bench_ipc, made by one client through the host kernel in alternating batches of the same run.
// Prints both medians and, last, "server ratio <framework calls per second / raw>".
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_support.hpp"
#include "platform/kernel/host_kernel.hpp"

namespace {

using namespace Vorn;
using Bench::Clock;
using Bench::Cpus;

constexpr unsigned Calls = 3000;
constexpr unsigned Batches = 21;

[[noreturn]] void Fail(const std::string& why) {
    Bench::Fail("bench_server", why);
}

// Starts a server with the create-endpoint cap in its start call and returns the endpoint cap
// it publishes.
Host_Kernel::Host_Cap Start_Server(Host_Kernel::Kernel& kernel, const char* self,
                                   const char* name) {
    std::string error;
    Host_Kernel::Process_Options options{name, Bench::Beside(self, name), {}, 16};
    const auto server = kernel.Create_Process(options, error);
    if (server == 0)
        Fail(error);
    bool started = false;
    Host_Kernel::Message start;
    start.Caps = {kernel.Create_Endpoint_Cap()};
    kernel.Host_Call(kernel.Launch_Cap(server), start,
                     [&](Host_Kernel::Received&) { started = true; });
    if (!kernel.Run_Until([&] { return started; }, 10000) || kernel.Published(server) == 0)
        Fail(std::string(name) + " did not start");
    return kernel.Published(server);
}

struct Figures {
    std::vector<double> raw{}, framework{};
};

Figures Measure(const char* self, const Cpus& cpus) {
    Host_Kernel::Kernel kernel;
    cpus.Use(1);
    const auto raw = Start_Server(kernel, self, "bench_ipc_server");
    cpus.Use(2);
    const auto framework = Start_Server(kernel, self, "bench_server_framework");

    // Each mark ends the batch before it: marks 1, 3, ... end raw batches, marks 2, 4, ...
    // framework batches.
    Figures figures;
    Clock::time_point batch_start;
    unsigned marks = 0;
    const auto mark = kernel.Create_Host_Endpoint(0xB4, 0, [&](Host_Kernel::Received& in) {
        const auto now = Clock::now();
        if (marks > 0) {
            const double each = Bench::Per_Operation<std::nano>(batch_start, Calls, now);
            (marks % 2 == 1 ? figures.raw : figures.framework).push_back(each);
        }
        ++marks;
        batch_start = Clock::now();
        kernel.Host_Reply(in.Reply, {});
    });
    std::string error;
    Host_Kernel::Process_Options client_options{
        "server-client", Bench::Beside(self, "bench_server_client"), {}, 16};
    cpus.Use(3);
    const auto client = kernel.Create_Process(client_options, error);
    cpus.Use(0);
    if (client == 0)
        Fail(error);
    bool done = false;
    unsigned wrong = 0;
    Host_Kernel::Message run;
    run.Words = {Calls, Batches};
    run.Caps = {raw, framework, mark};
    kernel.Host_Call(kernel.Launch_Cap(client), run, [&](Host_Kernel::Received& in) {
        done = true;
        wrong = in.Words.empty() ? Calls : in.Words[0];
    });
    if (!kernel.Run_Until([&] { return done; }, 600000) || wrong != 0 ||
        figures.raw.size() != Batches || figures.framework.size() != Batches)
        Fail("the client did not finish cleanly");
    return figures;
}

} // namespace

int main(int, char** argv) {
    // Each process of the run on a CPU of its own when the machine has enough: the host kernel,
    // the two servers and the client.
    const Cpus cpus;
    const Figures figures = Measure(argv[0], cpus);
    const double raw = 1e9 / Bench::Median(figures.raw);
    const double framework = 1e9 / Bench::Median(figures.framework);
    std::printf("server raw receive-and-reply loop (bench_ipc's server): median %.0f calls per "
                "second (%u batches of %u, %s)\n",
                raw, Batches, Calls, cpus.Pinned() ? "a CPU for each process" : "unpinned");
    std::printf("server Start_Server with one handler: median %.0f calls per second\n", framework);
    Bench::Print_Ratio("server", framework / raw);
    return 0;
}
