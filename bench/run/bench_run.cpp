// bench_run: the wall time of `vorn run murlow --story` on a story that quits at once, against
// posix_spawn and wait of as many trivial static processes as that run starts (vorn itself, and
// the four programs it starts: murlow and the clock, files and terminal stand-ins), in
// alternating rounds of the same run. Prints both medians and, last, "run ratio <vorn run's
// time / the processes' time>".
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_support.hpp"

extern char** environ;

namespace {

using namespace Vorn;
using Bench::Clock;

constexpr int Rounds = 31;
// vorn, murlow, clock, vorn_files and terminal.
constexpr int Processes = 5;

[[noreturn]] void Fail(const std::string& why) {
    Bench::Fail("bench_run", why);
}

// Starts the program with its standard input and output on /dev/null and waits for it; its
// exit status.
int Spawn_And_Wait(const std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (const std::string& word : words)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0)
        Fail("cannot start " + words[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

int main(int, char** argv) {
    const std::vector<std::string> run = {VORN_COMMAND, "run", "murlow", "--story",
                                          Bench::Beside(argv[0], "run_quit.z3")};
    const std::vector<std::string> trivial = {Bench::Beside(argv[0], "bench_run_trivial")};
    std::vector<double> vorn_times, process_times;
    for (int round = 0; round < Rounds; ++round) {
        auto begin = Clock::now();
        if (Spawn_And_Wait(run) != 0)
            Fail("vorn run murlow did not end with status 0");
        vorn_times.push_back(Bench::Per_Operation<std::milli>(begin, 1));
        begin = Clock::now();
        for (int i = 0; i < Processes; ++i)
            if (Spawn_And_Wait(trivial) != 0)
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
