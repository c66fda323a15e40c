// bench_boot: the wall time of the main job's boot with --fast-time (a fresh machine installs from
// the install media with a scripted first user and the self tests, restarts and boots hd0),
// against the wall time of `vorn start` starting and ending as many trivial Vorn processes as
// the boot started (what the boot costs beyond creating its processes), in alternating rounds
// of the same run. vorn boot tells the processes and time of each of its boots through
// VORN_BOOT_STATS. Prints both medians and, last, "boot ratio <boot / vorn start>".
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_support.hpp"

namespace {

using namespace Vorn;
using Bench::Clock;

constexpr int Rounds = 3;
// vorn start's rounds for each boot: its time is short and is taken as their median.
constexpr int Start_Rounds = 5;

[[noreturn]] void Fail(const std::string& why) {
    Bench::Fail("bench_boot", why);
}

std::string Last_Line(const std::string& path) {
    std::ifstream file(path);
    std::string line, last;
    while (std::getline(file, line))
        if (!line.empty())
            last = line;
    return last;
}

// The processes every boot of the run started, from the "boot PROCESSES MILLISECONDS" lines.
unsigned Processes_Started(const std::string& stats) {
    std::ifstream file(stats);
    unsigned total = 0;
    std::string word;
    unsigned processes = 0;
    long long ms = 0;
    while (file >> word >> processes >> ms)
        total += processes;
    return total;
}

} // namespace

int main(int, char** argv) {
    const std::string folder = Bench::Beside(argv[0], "boot-machine");
    const std::string machine = folder + "/machine";
    const std::string keys = folder + "/first-user.keys";
    const std::string stats = folder + "/stats";
    const std::string errors = folder + "/vorn-boot.log";
    const std::vector<std::string> boot = {VORN_COMMAND, "boot",        "--machine",
                                           machine,      "--fast-time", "--framebuffer",
                                           "640x480",    "--cmdline",   "self-tests serial-console",
                                           "--keys",     keys};
    std::vector<double> boot_times, start_times;
    unsigned processes = 0;
    std::string ended;
    for (int round = 0; round < Rounds; ++round) {
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(machine);
        std::ofstream(keys) << "alice\nsecret\nsecret\n\n";
        setenv("VORN_BOOT_STATS", stats.c_str(), 1);
        auto begin = Clock::now();
        Bench::Spawn_And_Wait("bench_boot", boot, errors);
        boot_times.push_back(Bench::Per_Operation<std::milli>(begin, 1));
        unsetenv("VORN_BOOT_STATS");
        ended = Last_Line(errors);
        processes = Processes_Started(stats);
        if (processes == 0)
            Fail("vorn boot told no boot's processes (" + ended + ")");

        std::vector<std::string> start = {VORN_COMMAND, "start"};
        for (unsigned i = 0; i < processes; ++i)
            start.push_back(TRIVIAL_PROGRAM);
        std::vector<double> times;
        for (int i = 0; i < Start_Rounds; ++i) {
            begin = Clock::now();
            if (Bench::Spawn_And_Wait("bench_boot", start, folder + "/vorn-start.log") != 0)
                Fail("vorn start of the trivial processes did not end with status 0");
            times.push_back(Bench::Per_Operation<std::milli>(begin, 1));
        }
        start_times.push_back(Bench::Median(times));
    }
    // The disk images go; the logs of the last boot stay.
    std::filesystem::remove(machine + "/hd0.img");
    std::filesystem::remove_all(machine + "/hd0-boot-set");
    std::filesystem::remove_all(machine + "/programs");
    const double boot_ms = Bench::Median(boot_times);
    const double start_ms = Bench::Median(start_times);
    std::printf("boot the main job's boot with --fast-time: median %.0f ms (%d rounds), %u "
                "processes; it ended \"%s\"\n",
                boot_ms, Rounds, processes, ended.c_str());
    std::printf("boot vorn start of %u trivial Vorn processes: median %.2f ms\n", processes,
                start_ms);
    Bench::Print_Ratio("boot", boot_ms / start_ms);
    return 0;
}
