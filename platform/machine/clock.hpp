// The machine's one clock: the time since the machine was switched on, behind the tick count
// (kernel cap 13), the limits of timed receives and every timer built on them. It runs with the
// host's monotonic clock; with fast time the kernel may move it on to the next timer when every
// process waits, so that sleeps cost nothing. It never runs backwards and is never moved past a
// time nobody waits for, so no timer fires early by it.
#pragma once

#include <cstdint>

namespace Vorn::Machine {

class Clock {
  public:
    static constexpr std::uint64_t Ticks_Per_Second = 1000;
    static constexpr std::int64_t Ns_Per_Tick = 1'000'000'000 / Ticks_Per_Second;

    explicit Clock(bool fast_time = false);

    bool Fast_Time() const { return fast_; }
    // Nanoseconds since the machine started.
    std::int64_t Now_Ns() const;
    std::uint64_t Ticks() const { return static_cast<std::uint64_t>(Now_Ns() / Ns_Per_Tick); }
    // How long the host has to wait until the clock shows the time; 0 when it does already.
    std::int64_t Host_Wait_Ns(std::int64_t time) const;
    // With fast time: moves the clock on to the time when that is later than now (the next
    // timer, when every process waits). Without fast time, or for an earlier time, nothing.
    void Skip_To(std::int64_t time);
    // How far fast time has moved the clock beyond the host's.
    std::int64_t Skipped_Ns() const { return skipped_; }

  private:
    static std::int64_t Host_Ns();

    bool fast_;
    std::int64_t start_;
    std::int64_t skipped_ = 0;
};

} // namespace Vorn::Machine
