// The timer module: Time.Timer on the machine's one clock. Set_Timer takes a delay in the
// clock's ticks (milliseconds) and a cap to raise; once the delay has passed by the clock, the
// module invokes that cap once with one word, without waiting for an answer (a signal cap of
// kernel cap 29's, or an endpoint such as init's timer endpoint, whose owner receives the call),
// and lets it go. Destroying the armed timer's Caps.Cap before then cancels it. Timers due
// together fire in the order they were set; none fires before its time by the clock.
//
// Its Set_Timer method cap is the wait interface of init's Sleep, published under the method's
// endpoint id; the interface itself is the timer init hands out. The caps init gives, in order:
// console 1, kernel cap 12 (a rescind cap) and kernel cap 13 (the ticks).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "library/interfaces/time/timer_server.hpp"
#include "library/kernel/invocation.hpp"
#include "library/server/server.hpp"
#include "platform/servers/timer/armed_timers.hpp"

namespace Vorn::Platform::Timer {

using Invocation::Cap;
using Invocation::Invocation_Record;
using Invocation::Word;

constexpr int Module_Caps = 3;
namespace Caps {
constexpr int Rescind = 1;
constexpr int Ticks = 2;
} // namespace Caps

// Timers that may be armed at once (each holds a Caps.Cap handle).
constexpr std::size_t Max_Timers = 1024;
// Handles ever made. Past that, a spent handle is given to a new timer once its caps are taken
// back with kernel cap 12 (the rescind cap), so that its old holder cannot cancel the new timer;
// without that cap no timer can be set once every handle was made. A handle keeps up to three
// caps in the module's table (16384 caps), beside one signal cap for each armed timer.
constexpr std::size_t Max_Handles = 4096;

// The machine's tick count, read through kernel cap 13.
class Tick_Source {
  public:
    explicit Tick_Source(Cap ticks) : ticks_(ticks) {}
    // The ticks since the machine started; the last count read when the kernel does not answer,
    // so the time never goes back.
    std::uint64_t Now();

  private:
    Cap ticks_;
    std::uint64_t last_ = 0;
};

class Timers final : public Interfaces::Time::Timer::Server::Timer_Interface {
  public:
    Timers(Server::Server_Context& context, Tick_Source& clock)
        : context_(context), clock_(clock),
          timers_(context, Max_Timers, Max_Handles,
                  {"timer: no cap to raise", "timer: too many timers are armed",
                   "timer: no timer handle is free"}) {}
    Timers(const Timers&) = delete;
    Timers& operator=(const Timers&) = delete;

    Cap Timer_Cap() override;
    // Refused, with the cap let go, without a cap or when Max_Timers are armed.
    Interfaces::Caps::Cap::Client::Cap_Client Set_Timer(Word delay, Cap signal) override;

    // Raises the timers due at the tick count now, earliest first.
    void Fire_Due(std::uint64_t now);
    // The tick at which the next timer comes due; none when none is armed.
    std::optional<std::uint64_t> Next_Due() const;
    std::size_t Armed() const { return timers_.Armed(); }

  private:
    Server::Server_Context& context_;
    Tick_Source& clock_;
    Armed_Timers::Timer_Table timers_;
};

// Attaches the timers and publishes the interface and its Set_Timer.
void Serve_Timers(Server::Server_Context& context, Timers& timers);

// Answers calls and raises the timers on time, for ever: while a timer is armed the receive
// waits at most until it is due.
[[noreturn]] void Serve(Server::Server_Context& context, Timers& timers, Tick_Source& clock);

} // namespace Vorn::Platform::Timer
