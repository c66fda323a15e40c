// What the benchmarks share: the medians of their batches, the time per operation of a batch,
// the programs kept beside them in build/bench/, failing with a line on standard error, their
// last line, "<name> ratio <number>", a CPU for each of four processes, and starting a command
// and waiting for it.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace Vorn::Bench {

using Clock = std::chrono::steady_clock;

inline double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The time per operation of a batch of count operations that began then and ended now, in
// Unit (std::nano, std::micro).
template <typename Unit>
double Per_Operation(Clock::time_point begin, unsigned count,
                     Clock::time_point end = Clock::now()) {
    return std::chrono::duration<double, Unit>(end - begin).count() / count;
}

// The path of the program called name in the folder of the benchmark's own executable.
inline std::string Beside(const char* self, const char* name) {
    const std::string dir(self);
    return dir.substr(0, dir.rfind('/') + 1) + name;
}

// Ends the benchmark with "<bench>: <why>" on standard error.
[[noreturn]] inline void Fail(const char* bench, const std::string& why) {
    std::fprintf(stderr, "%s: %s\n", bench, why.c_str());
    std::exit(1);
}

// Starts the command with its standard input and output on /dev/null (its standard error into
// the file errors, when one is named) and waits for it; its exit status. A command that cannot
// be started ends the benchmark.
inline int Spawn_And_Wait(const char* bench, const std::vector<std::string>& words,
                          const std::string& errors = {}) {
    std::vector<char*> argv;
    for (const std::string& word : words)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (!errors.empty())
        posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0)
        Fail(bench, "cannot start " + words[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The benchmark's last line: its measured time over the time it is compared with.
inline void Print_Ratio(const char* name, double ratio) {
    std::printf("%s ratio %.2f\n", name, ratio);
}

// Four of the CPUs this process may run on, one for each process of a run, when the machine has
// that many (none otherwise: then nothing is pinned).
class Cpus {
  public:
    Cpus() {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
            return;
        for (int cpu = 0; cpu < CPU_SETSIZE && cpus_.size() < 4; ++cpu) {
            if (CPU_ISSET(cpu, &allowed))
                cpus_.push_back(cpu);
        }
        if (cpus_.size() < 4)
            cpus_.clear();
    }
    bool Pinned() const { return !cpus_.empty(); }
    // Moves this process to CPU n of the four; children made now inherit it.
    void Use(std::size_t n) const {
        if (cpus_.empty())
            return;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpus_[n], &one);
        sched_setaffinity(0, sizeof one, &one);
    }

  private:
    std::vector<int> cpus_;
};

} // namespace Vorn::Bench
