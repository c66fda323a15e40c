// bench_ipc: the call and reply round trip between two Vorn processes through the host
// kernel, against a direct SOCK_SEQPACKET ping-pong between two plain processes measured in
// the same run. Prints both medians (over batches) and their ratio.
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_support.hpp"
#include "platform/kernel/host_kernel.hpp"
#include "platform/kernel/wire.hpp"

namespace {

using namespace Vorn;
using Bench::Clock;
using Bench::Cpus;

constexpr unsigned Calls = 3000;
constexpr unsigned Batches = 21;

[[noreturn]] void Fail(const std::string& why) {
    Bench::Fail("bench_ipc", why);
}

// A plain process that answers every message on its end of a SOCK_SEQPACKET pair.
class Direct {
  public:
    Direct() {
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair) != 0)
            std::exit(1);
        echo_ = fork();
        if (echo_ == 0) {
            close(pair[0]);
            char message[Host_Wire::Fixed_Size];
            for (;;) {
                const ssize_t n = recv(pair[1], message, sizeof message, 0);
                if (n <= 0)
                    _exit(0);
                send(pair[1], message, static_cast<std::size_t>(n), 0);
            }
        }
        close(pair[1]);
        fd_ = pair[0];
    }
    ~Direct() {
        close(fd_);
        waitpid(echo_, nullptr, 0);
    }

    // Nanoseconds per round trip of one batch: a message of the kernel wire's fixed size
    // each way.
    double Batch() {
        char message[Host_Wire::Fixed_Size] = {};
        const auto begin = Clock::now();
        for (unsigned i = 0; i < Calls; ++i) {
            send(fd_, message, sizeof message, 0);
            recv(fd_, message, sizeof message, 0);
        }
        return Bench::Per_Operation<std::nano>(begin, Calls);
    }

  private:
    int fd_ = -1;
    pid_t echo_ = -1;
};

// The batches alternate: each mark of the client ends its batch, then a direct batch runs
// before the mark is answered and the client's next batch starts, so that both see the same
// load of the machine.
struct Figures {
    std::vector<double> direct{}, vorn{};
};

Figures Measure(const char* self, const Cpus& cpus) {
    cpus.Use(3);
    Direct direct;
    Host_Kernel::Kernel kernel;
    cpus.Use(1);
    std::string error;
    Host_Kernel::Process_Options server_options{
        "ipc-server", Bench::Beside(self, "bench_ipc_server"), {}, 16};
    const auto server = kernel.Create_Process(server_options, error);
    if (server == 0)
        Fail(error);
    bool started = false;
    Host_Kernel::Message start;
    start.Caps = {kernel.Create_Endpoint_Cap()};
    kernel.Host_Call(kernel.Launch_Cap(server), start,
                     [&](Host_Kernel::Received&) { started = true; });
    if (!kernel.Run_Until([&] { return started; }, 10000) || kernel.Published(server) == 0)
        Fail("the server did not start");

    Figures figures;
    Clock::time_point batch_start;
    unsigned marks = 0;
    const auto mark = kernel.Create_Host_Endpoint(0xB2, 0, [&](Host_Kernel::Received& in) {
        const auto now = Clock::now();
        if (marks++ > 0)
            figures.vorn.push_back(Bench::Per_Operation<std::nano>(batch_start, Calls, now));
        if (marks <= Batches)
            figures.direct.push_back(direct.Batch());
        batch_start = Clock::now();
        kernel.Host_Reply(in.Reply, {});
    });
    Host_Kernel::Process_Options client_options{
        "ipc-client", Bench::Beside(self, "bench_ipc_client"), {}, 16};
    cpus.Use(2);
    const auto client = kernel.Create_Process(client_options, error);
    cpus.Use(0);
    if (client == 0)
        Fail(error);
    bool done = false;
    unsigned wrong = 0;
    Host_Kernel::Message run;
    run.Words = {Calls, Batches};
    run.Caps = {kernel.Published(server), mark};
    kernel.Host_Call(kernel.Launch_Cap(client), run, [&](Host_Kernel::Received& in) {
        done = true;
        wrong = in.Words.empty() ? Calls : in.Words[0];
    });
    if (!kernel.Run_Until([&] { return done; }, 600000) || wrong != 0 ||
        figures.vorn.size() != Batches)
        Fail("the client did not finish cleanly");
    return figures;
}

} // namespace

int main(int, char** argv) {
    // Every process of the run gets a CPU of its own when the machine has enough: the host
    // kernel (which also drives the direct batches), the Vorn server and client, and the direct
    // echo. Both figures then measure the same thing, messages between processes on different
    // CPUs, instead of wherever the scheduler happened to put them.
    const Cpus cpus;
    const Figures figures = Measure(argv[0], cpus);
    const double direct = Bench::Median(figures.direct);
    const double vorn = Bench::Median(figures.vorn);
    std::printf("ipc direct SOCK_SEQPACKET ping-pong: median %.0f ns per round trip (%u batches of "
                "%u, %s)\n",
                direct, Batches, Calls, cpus.Pinned() ? "a CPU for each process" : "unpinned");
    std::printf("ipc Vorn call and reply through the host kernel: median %.0f ns per round trip\n",
                vorn);
    Bench::Print_Ratio("ipc", vorn / direct);
    return 0;
}
