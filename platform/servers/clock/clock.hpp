// The clock and timer server of the host platform.
//
// Time.Clock: the monotonic time is the host's monotonic clock in nanoseconds, which never
// goes back; the real time is the host's real-time clock in nanoseconds since
// 1970-01-01T00:00:00 (moved on by as much as fast time stepped the kernel's time for programs
// spinning on the clock), trusted when the host kernel says its clock is synchronised. A test
// can start the real time at a value of its own instead; it then runs on with the monotonic
// time and is trusted.
//
// Time.Timer: Set_Timer takes a delay in milliseconds and a signal cap and answers a Caps.Cap
// for the armed timer. Once the delay has passed the server raises the signal by invoking the
// cap (one word, sent without waiting for an answer, so that no cap a caller passes can hold
// the server up) and deletes it; timers that come due together fire in the order they were
// set. Destroying the timer's Caps.Cap before then cancels it; afterwards it does nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "library/interfaces/time/clock_admin_server.hpp"
#include "library/interfaces/time/clock_server.hpp"
#include "library/interfaces/time/timer_server.hpp"
#include "library/kernel/invocation.hpp"
#include "library/server/server.hpp"
#include "platform/servers/timer/armed_timers.hpp"

namespace Vorn::Platform::Clock {

using Invocation::Cap;
using Invocation::Invocation_Record;
using Vorn::Server::Server_Context;

// Timers that may be armed at once (each holds a Caps.Cap handle).
constexpr std::size_t Max_Timers = 1024;

// The host's monotonic clock, in nanoseconds.
std::uint64_t Host_Monotonic();

// The monotonic time the server runs on: the kernel's, through a ticks cap asked with the word 1
// (nanoseconds), when the server was given one; else the host's. A reading that fails or goes
// back gives the last one again, so the time never goes back.
void Use_Ticks(Cap ticks);
std::uint64_t Monotonic_Now();

// The real time: the host's, or one a test set.
class Time_Source {
  public:
    // From a test's text: a count of nanoseconds in decimal digits; empty keeps the host's
    // clock. False, with nothing changed, for any other text.
    bool Set_Realtime(std::string_view text);
    // From the administration: the real time is that many nanoseconds now, and trusted.
    void Set_Realtime(std::uint64_t time);
    std::uint64_t Monotonic() const { return Monotonic_Now(); }
    std::uint64_t Realtime() const;
    bool Realtime_Is_Trusted() const;

  private:
    bool set_ = false;
    std::uint64_t set_realtime_ = 0;
    std::uint64_t set_at_ = 0; // the monotonic time when it was set
};

class Clock_Object final : public Interfaces::Time::Clock::Server::Clock_Interface {
  public:
    Clock_Object(Server_Context& context, const Time_Source& time)
        : context_(context), time_(time) {}

    Cap Clock_Cap() override;
    std::uint64_t Monotonic() override { return time_.Monotonic(); }
    std::uint64_t Realtime() override { return time_.Realtime(); }
    bool Realtime_Is_Trusted() override { return time_.Realtime_Is_Trusted(); }

  private:
    Server_Context& context_;
    const Time_Source& time_;
};

// The clock's administration: the clock (ancestor 1) and setting the real time.
class Clock_Admin_Object final
    : public Interfaces::Time::Clock_Admin::Server::Clock_Admin_Interface {
  public:
    Clock_Admin_Object(Server_Context& context, Time_Source& time)
        : context_(context), time_(time) {}

    Cap Clock_Cap() override;
    Cap Clock_Admin_Cap() override;
    std::uint64_t Monotonic() override { return time_.Monotonic(); }
    std::uint64_t Realtime() override { return time_.Realtime(); }
    bool Realtime_Is_Trusted() override { return time_.Realtime_Is_Trusted(); }
    void Set_Realtime(std::uint64_t time) override { time_.Set_Realtime(time); }

  private:
    Server_Context& context_;
    Time_Source& time_;
};

class Timer_Object final : public Interfaces::Time::Timer::Server::Timer_Interface {
  public:
    Timer_Object(Server_Context& context, const Time_Source& time)
        : context_(context), time_(time),
          timers_(context, Max_Timers, Max_Timers,
                  {"clock: no signal cap for the timer", "clock: too many timers are armed",
                   "clock: no timer handle is free"}) {}
    Timer_Object(const Timer_Object&) = delete;
    Timer_Object& operator=(const Timer_Object&) = delete;

    Cap Timer_Cap() override;
    // Refused, with the signal cap deleted, without a signal cap or when Max_Timers are armed.
    Interfaces::Caps::Cap::Client::Cap_Client Set_Timer(Invocation::Word delay,
                                                        Cap signal) override;

    // Raises the signals of the timers due at the monotonic time now, earliest first.
    void Fire_Due(std::uint64_t now);
    // The monotonic time the next timer comes due; none when no timer is armed.
    std::optional<std::uint64_t> Next_Deadline() const;
    std::size_t Armed() const { return timers_.Armed(); }

  private:
    Server_Context& context_;
    const Time_Source& time_;
    Armed_Timers::Timer_Table timers_;
};

// Deletes the caps a call brings beyond those its method takes (Set_Timer's signal cap).
void Drop_Unused_Caps(Invocation_Record& record);

// Serves the context, raising the timers' signals on time, and never returns. While a timer
// is armed the loop's receive waits with a time limit, up to the next deadline; with none
// armed it blocks in the receive as any server.
[[noreturn]] void Serve(Server_Context& context, Timer_Object& timers);

} // namespace Vorn::Platform::Clock
