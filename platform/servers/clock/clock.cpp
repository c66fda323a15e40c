// The clock and timer server's objects and its serving loop.
#include "platform/servers/clock/clock.hpp"

#include <sys/timex.h>
#include <time.h>

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "library/interfaces/caps/cap_client.hpp"
#include "library/interfaces/time/clock.hpp"
#include "library/interfaces/time/timer.hpp"
#include "library/kernel/system_calls.hpp"
#include "library/kernel/system_calls_server.hpp"
#include "platform/servers/clock/clock_ticks.hpp"

namespace Vorn::Platform::Clock {

namespace {

namespace SC = System_Calls;
using Invocation::Error_Kind;

// Supplies the server's times and fires its timers from the same loop that receives messages.
// Monotonic readings go through one function that remembers the highest value seen, and the set
// real time, the timer deadlines and the loop's waits are all measured on it. The ticks cap and
// the remembered readings are shared by the whole process, so every object here sees the same
// time.
constexpr std::uint64_t Ns_Per_Second = 1'000'000'000;
constexpr std::uint64_t Ns_Per_Ms = 1'000'000;

std::uint64_t Read(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    // Widened before multiplying, so the product is formed in 64 bits: 2 s and 5 ns give
    // 2,000,000,005.
    return static_cast<std::uint64_t>(t.tv_sec) * Ns_Per_Second +
           static_cast<std::uint64_t>(t.tv_nsec);
}

std::uint64_t Saturating_Add(std::uint64_t a, std::uint64_t b) {
    // Compares against the space left above a, because a + b itself could already have wrapped.
    return b > std::numeric_limits<std::uint64_t>::max() - a
               ? std::numeric_limits<std::uint64_t>::max()
               : a + b;
}

} // namespace

std::uint64_t Host_Monotonic() {
    return Read(CLOCK_MONOTONIC);
}

namespace {
Cap ticks_cap = 0;
std::uint64_t last_reading = 0;
std::uint64_t last_ahead = 0;

// How far fast time has stepped the kernel's time on beyond the machine's clock for programs
// spinning on it (0 on the host's clock): the host's real time is moved on by as much, so
// that the real and monotonic times keep in step. It never goes back.
std::uint64_t Read_Ahead() {
    if (ticks_cap != 0)
        last_ahead = std::max(last_ahead, Clock_Ticks::Read_Ahead(ticks_cap).value_or(0));
    return last_ahead;
}
} // namespace

void Use_Ticks(Cap ticks) {
    // Belongs before the first reading, as last_reading carries over: after a host reading of
    // 5000, a ticks cap that reads 100 leaves the time at 5000 until it passes that.
    ticks_cap = ticks;
}

std::uint64_t Monotonic_Now() {
    const std::uint64_t now =
        ticks_cap == 0 ? Host_Monotonic() : Clock_Ticks::Read(ticks_cap).value_or(0);
    last_reading = std::max(last_reading, now);
    return last_reading;
}

// Time_Source ---------------------------------------------------------------------------------

bool Time_Source::Set_Realtime(std::string_view text) {
    if (text.empty())
        return true;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests whether value * 10 + digit still fits. The maximum ends in 1615: with value at
        // 1844674407370955161 a 5 is taken and a 6 refused.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    // The members change only after the last character has passed, so refused text leaves the
    // earlier time in place.
    set_ = true;
    set_realtime_ = value;
    set_at_ = Monotonic_Now();
    return true;
}

void Time_Source::Set_Realtime(std::uint64_t time) {
    set_ = true;
    set_realtime_ = time;
    set_at_ = Monotonic_Now();
}

std::uint64_t Time_Source::Realtime() const {
    if (!set_)
        return Saturating_Add(Read(CLOCK_REALTIME), Read_Ahead());
    // Set to 1000 at monotonic 400, it reads 1050 at 450. The difference cannot wrap, since
    // Monotonic_Now never falls below set_at_.
    return Saturating_Add(set_realtime_, Monotonic_Now() - set_at_);
}

bool Time_Source::Realtime_Is_Trusted() const {
    if (set_)
        return true;
    // Zeroed modes make adjtimex a pure query that changes nothing in the kernel's clock.
    timex state{};
    const int answer = adjtimex(&state);
    return answer != -1 && answer != TIME_ERROR;
}

// The clock -----------------------------------------------------------------------------------

Cap Clock_Object::Clock_Cap() {
    return Interfaces::Time::Clock::Server::Cap_Of(context_, *this,
                                                   Interfaces::Time::Clock::Clock_Interface);
}

// The administration ------------------------------------------------------------------------

Cap Clock_Admin_Object::Clock_Cap() {
    return Interfaces::Time::Clock_Admin::Server::Cap_Of(
        context_, *this, Interfaces::Time::Clock_Admin::Clock_Interface);
}

Cap Clock_Admin_Object::Clock_Admin_Cap() {
    return Interfaces::Time::Clock_Admin::Server::Cap_Of(
        context_, *this, Interfaces::Time::Clock_Admin::Clock_Admin_Interface);
}

// Timers --------------------------------------------------------------------------------------

Cap Timer_Object::Timer_Cap() {
    return Interfaces::Time::Timer::Server::Cap_Of(context_, *this,
                                                   Interfaces::Time::Timer::Timer_Interface);
}

Interfaces::Caps::Cap::Client::Cap_Client Timer_Object::Set_Timer(Invocation::Word delay,
                                                                  Cap signal) {
    // The deadline is passed as a callable that refers to this call's parameters, so it is valid
    // only until Set_Timer returns. A delay of 250 at monotonic 1,000,000,000 comes due at
    // 1,250,000,000.
    return timers_.Arm(signal, [&] {
        return Saturating_Add(time_.Monotonic(), std::uint64_t{delay} * Ns_Per_Ms);
    });
}

void Timer_Object::Fire_Due(std::uint64_t now) {
    timers_.Fire_Due(now);
}

std::optional<std::uint64_t> Timer_Object::Next_Deadline() const {
    return timers_.Next_Due();
}

// Serving -------------------------------------------------------------------------------------

void Drop_Unused_Caps(Invocation_Record& record) {
    Vorn::Server::Drop_Sent_Caps(
        record, record.Endpoint() == Interfaces::Time::Timer::Set_Timer_Endpoint ? 1 : 0);
}

void Serve(Server_Context& context, Timer_Object& timers) {
    for (;;) {
        timers.Fire_Due(Monotonic_Now());
        const auto next = timers.Next_Deadline();
        if (!next) {
            Vorn::Server::Receive_Message(context);
            // Goes round again so that a timer armed by that message is seen before the next wait.
            continue;
        }
        // Read anew because firing takes time. A deadline reached meanwhile skips the receive and
        // is fired on the next round; the test also keeps the unsigned difference from wrapping.
        const std::uint64_t now = Monotonic_Now();
        if (*next > now)
            Vorn::Server::Receive_Message_Within(context, *next - now);
    }
}

} // namespace Vorn::Platform::Clock
