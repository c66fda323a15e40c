// The probe of the clock server's test: drives the clock and the timers through the generated
// clients. Its launch call brings the create-endpoint and create-signal caps, then the
// server's Time.Clock and Time.Timer caps, and the words: what to check (Host_Clock or
// Set_Clock), the earliest real time it may read (low, high) and whether the real time should
// be trusted. Signals arrive on the probe's own server context, as any program receives them.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "library/interfaces/caps/cap_client.hpp"
#include "library/interfaces/time/clock_client.hpp"
#include "library/interfaces/time/timer_client.hpp"
#include "library/kernel/system_calls.hpp"
#include "library/server/server.hpp"
#include "platform/servers/clock/tests/clock_probe.hpp"
#include "testing/standins/standin_probe.hpp"

namespace {

namespace SC = Vorn::System_Calls;
namespace Time = Vorn::Interfaces::Time;
using Cap_Client = Vorn::Interfaces::Caps::Cap::Client::Cap_Client;
using namespace Vorn::Testing::Standin_Probe;
using namespace Vorn::Platform::Clock_Probe;

constexpr std::uint64_t Ms = 1'000'000;
// How late a timer may fire on a loaded machine: earliness and order are checked exactly, lateness
// only against this bound, so a busy test host does not fail the run.
constexpr std::uint64_t Late = 2000 * Ms;

Time::Clock::Client::Clock_Client clock_client;
Vorn::Server::Server_Context context;

Signal_Log signal_log;

template <int Signal> void Log() {
    signal_log.Log(Signal, clock_client.Monotonic());
}

// The next signal to come, received on the probe's context as a program receives it.
Event Next_Event() {
    return signal_log.Next(context);
}

std::string Image(const Event& event, std::uint64_t from) {
    return "signal " + std::to_string(event.Signal) + " at " +
           std::to_string((event.Time - from) / 1000) + " us";
}

void Check_Clock(const Probe_Words& words) {
    Check("the monotonic time never goes back and advances", [&](std::string& what) {
        const std::uint64_t start = clock_client.Monotonic();
        std::uint64_t last = start;
        int reads = 0;
        while (last < start + 50 * Ms && reads < 200000) {
            const std::uint64_t now = clock_client.Monotonic();
            if (now < last) {
                what = "went back from " + std::to_string(last) + " to " + std::to_string(now);
                return false;
            }
            last = now;
            ++reads;
        }
        what = std::to_string(reads) + " reads, " + std::to_string(last - start) + " ns";
        return last >= start + 50 * Ms;
    });
    Check("the real time is the one expected", [&](std::string& what) {
        const std::uint64_t real = clock_client.Realtime();
        what = std::to_string(real) + " from " + std::to_string(words.Earliest);
        return real >= words.Earliest && real - words.Earliest < 60'000 * Ms;
    });
    Check("the real and monotonic times agree", [&](std::string& what) {
        // Each real-time reading is bracketed by two monotonic ones, so time the probe spends
        // descheduled between the readings widens the allowance instead of failing the check.
        const std::uint64_t m1 = clock_client.Monotonic();
        const std::uint64_t r1 = clock_client.Realtime();
        const std::uint64_t m1_after = clock_client.Monotonic();
        std::uint64_t m2 = m1_after;
        while (m2 < m1 + 100 * Ms)
            m2 = clock_client.Monotonic();
        const std::uint64_t r2 = clock_client.Realtime();
        const std::uint64_t m2_after = clock_client.Monotonic();
        const std::int64_t drift =
            static_cast<std::int64_t>(r2 - r1) - static_cast<std::int64_t>(m2 - m1);
        const std::int64_t allowed = 10 * static_cast<std::int64_t>(Ms) +
                                     static_cast<std::int64_t>(m1_after - m1) +
                                     static_cast<std::int64_t>(m2_after - m2);
        what = "drift " + std::to_string(drift) + " ns, allowed " + std::to_string(allowed);
        return drift > -allowed && drift < allowed;
    });
    Check("the real time is trusted as expected", [&](std::string& what) {
        const bool trusted = clock_client.Realtime_Is_Trusted();
        what = trusted ? "trusted" : "not trusted";
        return trusted == words.Trusted;
    });
}

void Check_Timers(Vorn::Invocation::Cap timer_cap) {
    Time::Timer::Client::Timer_Client timer(timer_cap);
    std::vector<Vorn::Invocation::Cap> signals;
    for (int n = 12; n <= 27; ++n)
        signals.push_back(SC::Create_Signal_Cap(n));
    const auto signal = [&](int n) { return signals[static_cast<std::size_t>(n - 12)]; };
    Vorn::Server::Set_Signal_Handler(context, 12, Log<12>);
    Vorn::Server::Set_Signal_Handler(context, 13, Log<13>);
    Vorn::Server::Set_Signal_Handler(context, 14, Log<14>);
    Vorn::Server::Set_Signal_Handler(context, 15, Log<15>);
    Vorn::Server::Set_Signal_Handler(context, 16, Log<16>);
    Vorn::Server::Set_Signal_Handler(context, 17, Log<17>);
    Vorn::Server::Set_Signal_Handler(context, 18, Log<18>);
    Vorn::Server::Set_Signal_Handler(context, 19, Log<19>);
    Vorn::Server::Set_Signal_Handler(context, 20, Log<20>);
    Vorn::Server::Set_Signal_Handler(context, 21, Log<21>);
    Vorn::Server::Set_Signal_Handler(context, 22, Log<22>);
    Vorn::Server::Set_Signal_Handler(context, 23, Log<23>);
    Vorn::Server::Set_Signal_Handler(context, 24, Log<24>);
    Vorn::Server::Set_Signal_Handler(context, 25, Log<25>);
    Vorn::Server::Set_Signal_Handler(context, 26, Log<26>);
    Vorn::Server::Set_Signal_Handler(context, 27, Log<27>);
    std::vector<Vorn::Invocation::Cap> set;

    Check("signal caps are made", [&](std::string& what) {
        for (const auto cap : signals)
            if (cap == 0)
                what = "a null signal cap";
        return what.empty();
    });

    // As the self tests' timer test: a late, an early and a cancelled timer, then one that is
    // due at once, then the late one. The early one has the lower signal, so that the two still
    // come in their order when a busy host makes the probe late for both.
    const std::uint64_t start = clock_client.Monotonic();
    set.push_back(timer.Set_Timer(400, signal(13)).Get_Interface());
    set.push_back(timer.Set_Timer(150, signal(12)).Get_Interface());
    {
        Cap_Client cancelled(timer.Set_Timer(50, signal(14)).Get_Interface());
        cancelled.Destroy();
        cancelled.Close();
    }
    Check("the earlier timer fires first, not early", [&](std::string& what) {
        const Event event = Next_Event();
        what = Image(event, start);
        return event.Signal == 12 && event.Time - start >= 150 * Ms &&
               event.Time - start < 150 * Ms + Late;
    });
    Check("a timer already due fires at once", [&](std::string& what) {
        set.push_back(timer.Set_Timer(0, signal(15)).Get_Interface());
        const std::uint64_t due = clock_client.Monotonic();
        const Event event = Next_Event();
        what = Image(event, due);
        return event.Signal == 15 && event.Time - due <= Late;
    });
    Check("the later timer fires last, not early", [&](std::string& what) {
        const Event event = Next_Event();
        what = Image(event, start);
        return event.Signal == 13 && event.Time - start >= 400 * Ms &&
               event.Time - start < 400 * Ms + Late;
    });
    Check("a destroyed timer never fires", [&](std::string& what) {
        set.push_back(timer.Set_Timer(100, signal(17)).Get_Interface());
        const Event event = Next_Event();
        what = Image(event, start);
        return event.Signal == 17;
    });

    Check("a signal that comes while the program is busy is kept", [&](std::string& what) {
        set.push_back(timer.Set_Timer(50, signal(16)).Get_Interface());
        const std::uint64_t busy = clock_client.Monotonic();
        while (clock_client.Monotonic() < busy + 200 * Ms) {
        }
        const Event event = Next_Event();
        what = Image(event, busy);
        return event.Signal == 16;
    });

    Check("timers set in any order fire in the order of their delays", [&](std::string& what) {
        // Each timer's deadline lies between the probe's readings of the server's clock around
        // its Set_Timer (the clock it fires by: the host's, or the machine's under fast time);
        // the order is checked only where those bounds and the messages the signals came in
        // decide it.
        Firing_Order order;
        const int delays[] = {160, 40, 240, 120, 320, 80, 280, 200};
        const std::uint64_t from = clock_client.Monotonic();
        for (const int delay : delays) {
            const int index = delay / 40 - 1;
            const std::uint64_t before = clock_client.Monotonic();
            set.push_back(
                timer.Set_Timer(static_cast<Vorn::Invocation::Word>(delay), signal(18 + index))
                    .Get_Interface());
            const std::uint64_t after = clock_client.Monotonic();
            order.Set(18 + index, before + static_cast<std::uint64_t>(delay) * Ms,
                      after + static_cast<std::uint64_t>(delay) * Ms);
        }
        bool ok = true;
        for (int received = 0; received < 8; ++received) {
            const Event event = Next_Event();
            what += Image(event, from) + "; ";
            ok = order.Seen(event.Signal, event.Time, event.Message) && ok;
        }
        return ok;
    });

    Check("destroying a timer that fired changes nothing", [&](std::string& what) {
        Cap_Client fired(timer.Set_Timer(0, signal(26)).Get_Interface());
        const Event event = Next_Event();
        const std::string destroyed = Failure([&] { fired.Destroy(); });
        const auto id = fired.Get_Object_Id();
        what = Image(event, start) + ", destroy: " + destroyed + ", id " + std::to_string(id);
        fired.Close();
        return event.Signal == 26 && destroyed == "none" && id != 0;
    });

    Check("a timer without a signal cap is refused", [&](std::string& what) {
        what = Failure([&] { timer.Set_Timer(10, 0); });
        return what == "Time.Timer.Set_Timer";
    });

    Check("the clock answers at once while a timer is armed", [&](std::string& what) {
        set.push_back(timer.Set_Timer(300, signal(27)).Get_Interface());
        // The median call, so that one call descheduled on a busy host does not decide it.
        std::vector<std::uint64_t> took;
        for (int i = 0; i < 100; ++i) {
            const std::uint64_t before = Own_Time();
            clock_client.Monotonic();
            took.push_back(Own_Time() - before);
        }
        std::nth_element(took.begin(), took.begin() + 50, took.end());
        const std::uint64_t median = took[50];
        const Event event = Next_Event();
        what = "median call " + std::to_string(median / 1000) + " us, then " +
               Image(event, event.Time);
        return median < 20 * Ms && event.Signal == 27;
    });

    Check("every signal came once", [&](std::string& what) {
        const std::vector<Event>& events = signal_log.All();
        what = std::to_string(events.size()) + " signals";
        for (const Event& event : events)
            if (event.Signal == 14)
                what += ", the destroyed timer's among them";
        return events.size() == 15 && what.find("destroyed") == std::string::npos;
    });

    for (const auto cap : set)
        SC::Delete_Cap(cap);
    for (const auto cap : signals)
        SC::Delete_Cap(cap);
}

} // namespace

int main() {
    const Launch_Call call = Receive_Launch_Call();
    const Probe_Words words = Read_Words(call.Words);
    if (call.Caps.size() != 4 || !words.Valid) {
        Result("launch", false, std::to_string(call.Caps.size()) + " caps");
        Finish(call);
    }
    SC::Use_Capabilities(call.Caps[0], 0, 0, call.Caps[1]);
    clock_client.Initialize(call.Caps[2]);
    Check_Clock(words);
    if (words.What == Host_Clock)
        Check_Timers(call.Caps[3]);
    Finish(call);
}
