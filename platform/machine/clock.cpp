// The machine clock as an offset over the host's monotonic clock.
#include "platform/machine/clock.hpp"

#include <time.h>

namespace Vorn::Machine {

Clock::Clock(bool fast_time) : fast_(fast_time), start_(Host_Ns()) {}

std::int64_t Clock::Host_Ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

std::int64_t Clock::Now_Ns() const {
    // Start and skipped time are both offsets, so the clock goes on at the host's pace after a
    // skip.
    return Host_Ns() - start_ + skipped_;
}

std::int64_t Clock::Host_Wait_Ns(std::int64_t time) const {
    const std::int64_t left = time - Now_Ns();
    return left > 0 ? left : 0;
}

void Clock::Skip_To(std::int64_t time) {
    if (!fast_)
        return;
    const std::int64_t now = Now_Ns();
    // Adds only the difference: at 2 s, a skip to 5 s adds 3 s to what earlier skips added.
    if (time > now)
        skipped_ += time - now;
}

} // namespace Vorn::Machine
