// bench_checkpoint: the time to checkpoint a process with 64 MiB of written memory into the log
// (on the disk, fdatasync) and to restore it in a new kernel, against writing the same 64 MiB to
// a file with fsync and reading it back, in the same run (the floor of the disk path). The
// checkpoint is a kernel's first, so it is whole (pages of zeros are left out, every written page
// is saved); the one taken next against it, with nothing changed, is shown beside it.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_support.hpp"

namespace {

constexpr std::size_t Bytes = 64u << 20;

double Ms_Since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

// The tool's output; the benchmark fails when the tool does.
std::string Run(const std::string& command) {
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    std::string out;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n);
    if (pclose(pipe) != 0)
        Vorn::Bench::Fail("bench_checkpoint", command + ": " + out);
    return out;
}

// The number after label in the output, or -1.
double Number_After(const std::string& out, const std::string& label) {
    const auto at = out.find(label + " ");
    return at == std::string::npos ? -1 : std::stod(out.substr(at + label.size() + 1));
}

} // namespace

int main() {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("vorn-bench-checkpoint-" + std::to_string(getpid()));
    std::vector<double> checkpoint, restore, written, read;
    std::vector<char> bytes(Bytes);
    for (std::size_t i = 0; i < Bytes; ++i)
        bytes[i] = static_cast<char>(i * 2654435761u >> 13);
    for (int round = 0; round < 5; ++round) {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        checkpoint.push_back(Number_After(Run(std::string(CHECKPOINT_CYCLE) + " fill-save " +
                                              dir.string() + " " + CHECKPOINT_COUNTER + " 64"),
                                          "checkpoint ms"));
        restore.push_back(Number_After(
            Run(std::string(CHECKPOINT_CYCLE) + " restore " + dir.string()), "restore ms"));
        const std::string file = (dir / "floor").string();
        auto begun = std::chrono::steady_clock::now();
        const int fd = open(file.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
        if (fd < 0 || write(fd, bytes.data(), Bytes) != static_cast<ssize_t>(Bytes) ||
            fsync(fd) != 0)
            Vorn::Bench::Fail("bench_checkpoint", "cannot write the file");
        close(fd);
        written.push_back(Ms_Since(begun));
        begun = std::chrono::steady_clock::now();
        const int in = open(file.c_str(), O_RDONLY);
        if (in < 0 || ::read(in, bytes.data(), Bytes) != static_cast<ssize_t>(Bytes))
            Vorn::Bench::Fail("bench_checkpoint", "cannot read the file");
        close(in);
        read.push_back(Ms_Since(begun));
    }
    // Once more, with a second checkpoint against the first (its log is not restored here).
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const double incremental =
        Number_After(Run(std::string(CHECKPOINT_CYCLE) + " fill-save " + dir.string() + " " +
                         CHECKPOINT_COUNTER + " 64 again"),
                     "incremental ms");
    std::filesystem::remove_all(dir);
    const double c = Vorn::Bench::Median(checkpoint), r = Vorn::Bench::Median(restore);
    const double w = Vorn::Bench::Median(written), f = Vorn::Bench::Median(read);
    if (c <= 0 || r <= 0)
        Vorn::Bench::Fail("bench_checkpoint", "no time came from checkpoint_cycle");
    const double mib = static_cast<double>(Bytes) / (1 << 20);
    std::printf("checkpoint of 64 MiB: %.1f ms (%.0f MB/s); restore in a new kernel: %.1f ms "
                "(%.0f MB/s)\n",
                c, mib / c * 1000, r, mib / r * 1000);
    std::printf("file write+fsync: %.1f ms (%.0f MB/s); read: %.1f ms (%.0f MB/s)\n", w,
                mib / w * 1000, f, mib / f * 1000);
    std::printf("the next checkpoint, against it with nothing changed: %.1f ms (incremental: only "
                "changed pages are saved)\n",
                incremental);
    Vorn::Bench::Print_Ratio("checkpoint", (c + r) / (w + f));
    return 0;
}
