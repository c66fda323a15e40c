// bench_murlow: Murlow's interpreter on two compute-heavy stories compiled from Inform 6 (a
// sieve of Eratosthenes to 10,000 and a bubble sort of 500 words, each repeated), against the
// same algorithms in C++ in the same run. Prints the Z-machine instructions per second and the
// slowdown of each story over its C++ twin and, last, "murlow ratio <the larger slowdown>".
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.hpp"
#include "programs/murlow/z_machine.hpp"
#include "programs/murlow/z_machine_execution.hpp"

namespace {

using namespace Vorn;
using Bench::Clock;
using Z_Machine::Execution::Machine;

constexpr int Rounds = 5;

[[noreturn]] void Fail(const std::string& why) {
    Bench::Fail("bench_murlow", why);
}

// A screen that keeps what the story prints; the stories read nothing.
class Printed final : public Z_Machine::Io::Screen {
  public:
    void Put_Character(std::uint16_t code) override {
        text += code == 13 ? '\n' : static_cast<char>(code);
    }
    void Show_Status(std::string_view, Z_Machine::Io::Status_Kind, int, int) override {}
    void Split_Window(unsigned) override {}
    void Set_Window(Z_Machine::Io::Window) override {}
    std::size_t Read_Line(std::span<char>) override { return 0; }
    void Sound_Effect(unsigned) override {}
    void Start() override {}
    void Finish() override {}

    std::string text;
};

std::vector<std::uint8_t> Story(const char* self, const char* name) {
    const std::string path = Bench::Beside(self, name);
    std::ifstream file(path, std::ios::binary);
    if (!file)
        Fail("no story " + path);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The same algorithms in C++, as the stories write them: 16-bit values, the sieve's flags in
// bytes, the sort's words signed.
constexpr int Limit = 10000;
constexpr int Sieve_Rounds = 20;
constexpr int Count = 500;
constexpr int Sort_Rounds = 4;

std::string Sieve_In_Cpp() {
    static std::array<std::uint8_t, Limit + 1> flags;
    int count = 0;
    for (int round = 0; round < Sieve_Rounds; ++round) {
        for (int i = 2; i <= Limit; ++i)
            flags[i] = 1;
        for (int i = 2; i * i <= Limit; ++i)
            if (flags[i])
                for (int j = i * i; j <= Limit; j += i)
                    flags[j] = 0;
        count = 0;
        for (int i = 2; i <= Limit; ++i)
            if (flags[i])
                ++count;
        // Keeps the compiler from merging the rounds into one.
        asm volatile("" : : "r"(flags.data()) : "memory");
    }
    return std::to_string(count) + "\n";
}

std::string Sort_In_Cpp() {
    static std::array<std::int16_t, Count> words;
    for (int round = 0; round < Sort_Rounds; ++round) {
        std::uint16_t seed = 12345;
        for (int i = 0; i < Count; ++i) {
            seed = static_cast<std::uint16_t>(seed * 25173 + 13849);
            words[i] = static_cast<std::int16_t>(seed);
        }
        for (int i = Count - 1; i > 0; --i)
            for (int j = 0; j < i; ++j)
                if (words[j] > words[j + 1])
                    std::swap(words[j], words[j + 1]);
        asm volatile("" : : "r"(words.data()) : "memory");
    }
    const bool sorted = std::is_sorted(words.begin(), words.end());
    return std::string(sorted ? "sorted " : "") + std::to_string(words[0]) + " " +
           std::to_string(words[Count - 1]) + "\n";
}

struct Result {
    std::uint64_t instructions = 0;
    double story_seconds = 0;
    double cpp_seconds = 0;
};

template <typename Cpp>
Result Measure(const std::vector<std::uint8_t>& story, const char* name, Cpp cpp) {
    // The instructions of one play, counted step by step once.
    auto machine = std::make_unique<Machine>();
    Printed counted;
    Z_Machine::Execution::Start(*machine, story, 1);
    Result result;
    while (Z_Machine::Execution::Is_Running(*machine)) {
        Z_Machine::Execution::Step(*machine, counted);
        ++result.instructions;
    }
    const std::string expected = cpp();
    if (counted.text != expected)
        Fail(std::string(name) + " printed \"" + counted.text + "\", its C++ twin \"" + expected +
             "\"");

    std::vector<double> story_times, cpp_times;
    for (int round = 0; round < Rounds; ++round) {
        Printed screen;
        auto begin = Clock::now();
        Z_Machine::Execution::Start(*machine, story, 1);
        Z_Machine::Execution::Run(*machine, screen);
        story_times.push_back(Bench::Per_Operation<std::ratio<1>>(begin, 1));
        if (screen.text != expected)
            Fail(std::string(name) + " printed something else when run whole");
        // The C++ twin is far quicker: it is timed over many runs.
        constexpr unsigned Repeats = 50;
        begin = Clock::now();
        for (unsigned i = 0; i < Repeats; ++i)
            if (cpp() != expected)
                Fail(std::string(name) + "'s C++ twin changed its answer");
        cpp_times.push_back(Bench::Per_Operation<std::ratio<1>>(begin, Repeats));
    }
    result.story_seconds = Bench::Median(story_times);
    result.cpp_seconds = Bench::Median(cpp_times);
    return result;
}

double Report(const char* name, const Result& result) {
    const double slowdown = result.story_seconds / result.cpp_seconds;
    std::printf("murlow %s: %llu instructions in %.4f s, %.1f million instructions per second; "
                "C++ %.6f s; slowdown %.1f\n",
                name, static_cast<unsigned long long>(result.instructions), result.story_seconds,
                result.instructions / result.story_seconds / 1e6, result.cpp_seconds, slowdown);
    return slowdown;
}

} // namespace

int main(int, char** argv) {
    const Result sieve = Measure(Story(argv[0], "murlow_sieve.z3"), "sieve", Sieve_In_Cpp);
    const Result sort = Measure(Story(argv[0], "murlow_sort.z3"), "sort", Sort_In_Cpp);
    std::printf("murlow: medians of %d rounds\n", Rounds);
    const double sieve_slowdown = Report("sieve of Eratosthenes to 10,000", sieve);
    const double sort_slowdown = Report("bubble sort of 500 words", sort);
    Bench::Print_Ratio("murlow", std::max(sieve_slowdown, sort_slowdown));
    return 0;
}
