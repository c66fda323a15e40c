// What the clock server's test and its probe share: the words of the probe's launch call.
#pragma once

#include <sys/timex.h>
#include <time.h>

#include <cstdint>
#include <vector>

#include "library/kernel/invocation.hpp"

namespace Vorn::Platform::Clock_Probe {

using Invocation::Word;

// Word 0: what the probe checks.
constexpr Word Host_Clock = 1; // the clock on the host's real time, and the timers
constexpr Word Set_Clock = 2;  // the clock on a real time the test set

struct Probe_Words {
    bool Valid = false;
    Word What = 0;
    std::uint64_t Earliest = 0; // words 1 and 2: the earliest real time the probe may read
    bool Trusted = false;       // word 3
};

inline std::vector<Word> Words_Of(Word what, std::uint64_t earliest, bool trusted) {
    return {what, static_cast<Word>(earliest), static_cast<Word>(earliest >> 32),
            trusted ? 1u : 0u};
}

inline Probe_Words Read_Words(const std::vector<Word>& words) {
    Probe_Words read;
    if (words.size() != 4 || (words[0] != Host_Clock && words[0] != Set_Clock))
        return read;
    read.Valid = true;
    read.What = words[0];
    read.Earliest = std::uint64_t{words[1]} | std::uint64_t{words[2]} << 32;
    read.Trusted = words[3] != 0;
    return read;
}

// The probe's own reading of the monotonic clock, to time the server's answers by.
inline std::uint64_t Own_Time() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::uint64_t>(t.tv_sec) * 1'000'000'000u +
           static_cast<std::uint64_t>(t.tv_nsec);
}

// The host's real time, and whether the host's clock is synchronised: what the tests launch the
// probe with when the server runs on the host's real time.
inline std::uint64_t Host_Realtime() {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return static_cast<std::uint64_t>(t.tv_sec) * 1'000'000'000u +
           static_cast<std::uint64_t>(t.tv_nsec);
}

inline bool Host_Clock_Synchronised() {
    timex state{};
    const int answer = adjtimex(&state);
    return answer != -1 && answer != TIME_ERROR;
}

// Every check the probe makes on the host's clock (Host_Clock).
inline constexpr const char* Host_Clock_Checks[] = {
    "the monotonic time never goes back and advances",
    "the real time is the one expected",
    "the real and monotonic times agree",
    "the real time is trusted as expected",
    "signal caps are made",
    "the earlier timer fires first, not early",
    "a timer already due fires at once",
    "the later timer fires last, not early",
    "a destroyed timer never fires",
    "a signal that comes while the program is busy is kept",
    "timers set in any order fire in the order of their delays",
    "destroying a timer that fired changes nothing",
    "a timer without a signal cap is refused",
    "the clock answers at once while a timer is armed",
    "every signal came once"};

} // namespace Vorn::Platform::Clock_Probe
