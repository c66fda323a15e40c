// bench_run: the wall time of `vorn run murlow --story` on a story that quits at once, against
// posix_spawn and wait of as many trivial static processes as that run starts (vorn itself, and
// the four programs it starts: murlow and the clock, files and terminal stand-ins), in
// alternating rounds of the same run. Prints both medians and, last, "run ratio <vorn run's
// time / the processes' time>".
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_support.hpp"

namespace {

using namespace Vorn;
using Bench::Clock;

constexpr int Rounds = 31;
// vorn, murlow, clock, vorn_files and terminal.
constexpr int Processes = 5;

[[noreturn]] void Fail(const std::string& why) {
    Bench::Fail("bench_run", why);
}

} // namespace

int main(int, char** argv) {
    const std::vector<std::string> run = {VORN_COMMAND, "run", "murlow", "--story",
                                          Bench::Beside(argv[0], "run_quit.z3")};
    const std::vector<std::string> trivial = {Bench::Beside(argv[0], "bench_run_trivial")};
    std::vector<double> vorn_times, process_times;
    for (int round = 0; round < Rounds; ++round) {
        auto begin = Clock::now();
        if (Bench::Spawn_And_Wait("bench_run", run) != 0)
            Fail("vorn run murlow did not end with status 0");
        vorn_times.push_back(Bench::Per_Operation<std::milli>(begin, 1));
        begin = Clock::now();
        for (int i = 0; i < Processes; ++i)
            if (Bench::Spawn_And_Wait("bench_run", trivial) != 0)
                Fail("the trivial process did not end with status 0");
        process_times.push_back(Bench::Per_Operation<std::milli>(begin, 1));
    }
    const double vorn = Bench::Median(vorn_times);
    const double processes = Bench::Median(process_times);
    std::printf("run vorn run murlow --story (a story that quits at once): median %.2f ms (%d "
                "rounds)\n",
                vorn, Rounds);
    std::printf("run posix_spawn and wait of %d trivial static processes: median %.2f ms\n",
                Processes, processes);
    Bench::Print_Ratio("run", vorn / processes);
    return 0;
}
