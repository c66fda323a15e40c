// The timer test: timers signal in the order of their times, no more than 20 ms early; a
// destroyed timer never signals; a timer already due signals at once; and a signal that comes
// while the test is busy, not receiving, is held until it receives.
#include "programs/vetrum/tests_timers.hpp"

#include <array>
#include <cstdint>

#include "library/clock/clock.hpp"
#include "library/interfaces/caps/cap_client.hpp"
#include "library/kernel/system_calls.hpp"
#include "library/server/server.hpp"
#include "programs/vetrum/tests_files.hpp"
#include "programs/vetrum/tests_output.hpp"
#include "programs/vetrum/tests_registry.hpp"

namespace Vorn::Tests::Timers {

namespace {

namespace SC = System_Calls;
using Files::Closing;
using Invocation::Cap;
using Timer_Cap = Interfaces::Caps::Cap::Client::Cap_Client;

constexpr std::int64_t Ns_Per_Ms = 1'000'000;
// A timer may signal this much before its time.
constexpr std::int64_t Early_Allowed = 20 * Ns_Per_Ms;
// A timer that is due signals within this much.
constexpr std::int64_t Due_Allowed = 100 * Ns_Per_Ms;
constexpr std::int64_t Busy_Time = 200 * Ns_Per_Ms;
// How long Next_Event waits for a signal: far beyond every timer's time, so that only a lost
// signal waits this long, and fails its check instead of waiting for ever.
constexpr std::uint64_t Event_Wait_Ns = 5'000'000'000;

constexpr int Late = 12;
constexpr int Early = 13;
constexpr int Cancelled = 14;
constexpr int Due = 15;
constexpr int During_A_Call = 16;
constexpr int First_Signal = Late;
constexpr int Signals = 5;

// The event log: the first 8 signals and when they came.
struct Event {
    int Signal = 0;
    std::uint64_t Time = 0;
};
constexpr std::size_t Log_Size = 8;
std::array<Event, Log_Size> events;
std::size_t written = 0;
std::size_t next_read = 0;

void Log(int signal) {
    if (written >= Log_Size)
        return;
    events[written] = Event{signal, Vorn::Clock::Monotonic()};
    ++written;
}

void On_Late() {
    Log(Late);
}
void On_Early() {
    Log(Early);
}
void On_Cancelled() {
    Log(Cancelled);
}
void On_Due() {
    Log(Due);
}
void On_During_A_Call() {
    Log(During_A_Call);
}

constexpr std::array<Vorn::Server::Signal_Procedure, Signals> handlers{
    On_Late, On_Early, On_Cancelled, On_Due, On_During_A_Call};

// The next logged signal and its time less the reference; receives (running the handlers)
// while none is waiting. Signal 0 when no signal came within Event_Wait_Ns.
Event Next_Event(Vorn::Server::Server_Context& context, std::uint64_t reference) {
    while (next_read >= written) {
        if (!Vorn::Server::Receive_Message_Within(context, Event_Wait_Ns) && next_read >= written)
            return Event{};
    }
    const Event event = events[next_read];
    ++next_read;
    return Event{event.Signal, event.Time - reference};
}

// Nanoseconds as a signed count: a time before its reference is negative.
std::int64_t Signed(std::uint64_t time) {
    return static_cast<std::int64_t>(time);
}

// The five signal caps, deleted on every way out of the test.
class Signal_Caps {
  public:
    Signal_Caps() {
        for (int i = 0; i < Signals; ++i)
            caps_[static_cast<std::size_t>(i)] = SC::Create_Signal_Cap(First_Signal + i);
    }
    Signal_Caps(const Signal_Caps&) = delete;
    Signal_Caps& operator=(const Signal_Caps&) = delete;
    ~Signal_Caps() {
        for (const Cap cap : caps_)
            if (cap != 0)
                SC::Delete_Cap(cap);
    }
    bool Made() const {
        for (const Cap cap : caps_)
            if (cap == 0)
                return false;
        return true;
    }
    Cap Of(int signal) const { return caps_[static_cast<std::size_t>(signal - First_Signal)]; }

  private:
    std::array<Cap, Signals> caps_{};
};

bool Fail(std::string_view reason) {
    Output::Put(": ");
    Output::Put(reason);
    return false;
}

bool Run(Vorn::Server::Server_Context& context, const Signal_Caps& signals) {
    auto& timer = Registry::Timer();
    const std::uint64_t start = Vorn::Clock::Monotonic();
    Closing<Timer_Cap> late(timer.Set_Timer(400, signals.Of(Late)).Get_Interface());
    Closing<Timer_Cap> early(timer.Set_Timer(150, signals.Of(Early)).Get_Interface());
    Closing<Timer_Cap> cancelled(timer.Set_Timer(50, signals.Of(Cancelled)).Get_Interface());
    cancelled.Destroy();

    Event event = Next_Event(context, start);
    if (event.Signal != Early)
        return Fail("the early timer didn't fire first");
    if (Signed(event.Time) + Early_Allowed < 150 * Ns_Per_Ms)
        return Fail("the early timer fired too soon");

    Closing<Timer_Cap> due(timer.Set_Timer(0, signals.Of(Due)).Get_Interface());
    const std::uint64_t set = Vorn::Clock::Monotonic();
    event = Next_Event(context, set);
    if (event.Signal != Due)
        return Fail("the timer that was due didn't fire next");
    if (Signed(event.Time) > Due_Allowed)
        return Fail("the timer that was due was late");

    event = Next_Event(context, start);
    if (event.Signal != Late)
        return Fail("the late timer didn't fire last");
    if (Signed(event.Time) + Early_Allowed < 400 * Ns_Per_Ms)
        return Fail("the late timer fired too soon");

    Closing<Timer_Cap> during(timer.Set_Timer(50, signals.Of(During_A_Call)).Get_Interface());
    // Busy: no receive until the timer has long fired.
    const std::uint64_t busy_from = Vorn::Clock::Monotonic();
    while (Vorn::Clock::Monotonic() < busy_from + static_cast<std::uint64_t>(Busy_Time)) {
    }
    if (Next_Event(context, start).Signal != During_A_Call)
        return Fail("the timer that fired during a call was lost");
    return true;
}

} // namespace

bool Timer_Test() {
    Vorn::Server::Server_Context context;
    Output::Put("Timer test");
    if (Registry::Timer_Cap() == 0) {
        Output::Put(" (skipped: no timer)");
        return true;
    }
    if (Registry::Clock_Cap() == 0) {
        Output::Put(" (skipped: no clock)");
        return true;
    }
    if (SC::Create_Signal_Capability() == 0) {
        Output::Put(" (skipped: no Create_Signal cap)");
        return true;
    }
    Vorn::Clock::Set_Clock(Registry::Clock_Cap());
    const Signal_Caps signals;
    if (!signals.Made())
        return Fail("no signal cap");
    for (int i = 0; i < Signals; ++i)
        Vorn::Server::Set_Signal_Handler(context, First_Signal + i,
                                         handlers[static_cast<std::size_t>(i)]);
    return Run(context, signals);
}

} // namespace Vorn::Tests::Timers
