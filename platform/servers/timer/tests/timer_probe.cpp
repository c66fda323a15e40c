// The timer module's probe: waits as init's Sleep waits (the Set_Timer method cap with the units
// and an endpoint, then a receive on it) and sets timers through the generated Time.Timer client
// with signal caps, reading the machine's ticks to see that none fires early. Its launch call
// brings the create-endpoint and create-signal caps, the ticks cap (kernel cap 13), the module's
// Time.Timer and its Set_Timer method cap.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "library/interfaces/caps/cap_client.hpp"
#include "library/interfaces/modules/init_timer.hpp"
#include "library/interfaces/time/timer_client.hpp"
#include "library/kernel/system_calls.hpp"
#include "library/kernel/system_calls_server.hpp"
#include "library/server/server.hpp"
#include "platform/servers/timer/timer_module.hpp"
#include "testing/standins/standin_probe.hpp"

namespace {

namespace SC = Vorn::System_Calls;
namespace Inv = Vorn::Invocation;
using Cap_Client = Vorn::Interfaces::Caps::Cap::Client::Cap_Client;
using Timer_Client = Vorn::Interfaces::Time::Timer::Client::Timer_Client;
using namespace Vorn::Testing::Standin_Probe;

Vorn::Server::Server_Context context;
Cap ticks_cap = 0;

std::uint64_t Ticks() {
    Inv::Invocation_Record record;
    SC::Initialize_Send(record, ticks_cap);
    SC::Receive_Words(record, 2);
    SC::Invoke_Capability(record);
    return SC::Get_Word_64(record, 0);
}

Signal_Log signal_log;

// A signal's Time is the machine's tick it was handled at.
template <int Signal> void Log() {
    signal_log.Log(Signal, Ticks());
}

Event Next_Event() {
    return signal_log.Next(context);
}

std::string Image(const Event& event, std::uint64_t from) {
    return "signal " + std::to_string(event.Signal) + " at tick +" +
           std::to_string(event.Time - from);
}

} // namespace

int main() {
    const Launch_Call call = Receive_Launch_Call();
    const auto cap = [&](std::size_t i) { return i < call.Caps.size() ? call.Caps[i] : Cap{0}; };
    SC::Use_Capabilities(cap(0), 0, 0, cap(1));
    ticks_cap = cap(2);
    Timer_Client timer(cap(3));
    const Cap wait = cap(4);

    Check("a wait as init sleeps ends with a call on its endpoint, not early",
          [&](std::string& what) {
              const auto endpoint = SC::Server::Create_Endpoint(
                  cap(0),
                  static_cast<Word>(Vorn::Interfaces::Modules::Init_Timer::Init_Timer_Interface),
                  static_cast<Word>(Vorn::Interfaces::Modules::Init_Timer::Init_Timer_Interface >>
                                    32),
                  0);
              const std::uint64_t before = Ticks();
              Inv::Invocation_Record record;
              SC::Initialize_Send(record, wait);
              SC::Send_Word(record, 3000);
              SC::Send_Cap(record, endpoint.Second);
              SC::Receive_Caps(record, 1);
              SC::Invoke_Capability(record);
              if (Inv::Failed(record)) {
                  what = "refused";
                  return false;
              }
              Inv::Invocation_Record arrived;
              SC::Initialize_Receive(arrived, endpoint.First);
              SC::Receive_Words(arrived, 8);
              SC::Invoke_Capability(arrived);
              const std::uint64_t after = Ticks();
              what = "after " + std::to_string(after - before) + " ticks";
              return !Inv::Failed(arrived) && after - before >= 3000;
          });

    std::vector<Cap> signals;
    for (int n = 12; n <= 19; ++n)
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
    std::vector<Cap> armed;

    Check("timers fire in the order of their delays, none early", [&](std::string& what) {
        // Each deadline lies between the readings of the ticks around its Set_Timer; the order is
        // checked where those and the messages the signals came in decide it.
        const std::uint64_t start = Ticks();
        Firing_Order order;
        for (const auto& [delay, n] : {std::pair{300, 12}, {100, 13}, {200, 14}}) {
            const std::uint64_t before = Ticks();
            armed.push_back(timer.Set_Timer(static_cast<Word>(delay), signal(n)).Get_Interface());
            order.Set(n, before + static_cast<std::uint64_t>(delay),
                      Ticks() + static_cast<std::uint64_t>(delay));
        }
        bool ok = true;
        for (int i = 0; i < 3; ++i) {
            const Event event = Next_Event();
            what += Image(event, start) + "; ";
            ok = order.Seen(event.Signal, event.Time, event.Message) && ok;
        }
        return ok;
    });
    Check("a destroyed timer never fires", [&](std::string& what) {
        Cap_Client cancelled(timer.Set_Timer(50, signal(15)).Get_Interface());
        cancelled.Destroy();
        cancelled.Close();
        const std::uint64_t start = Ticks();
        armed.push_back(timer.Set_Timer(100, signal(16)).Get_Interface());
        const Event event = Next_Event();
        what = Image(event, start);
        return event.Signal == 16;
    });
    Check("a delay of 0 fires at once", [&](std::string& what) {
        armed.push_back(timer.Set_Timer(0, signal(17)).Get_Interface());
        const Event event = Next_Event();
        what = Image(event, event.Time);
        return event.Signal == 17;
    });
    Check("a wait with no words waits no time", [&](std::string& what) {
        Inv::Invocation_Record record;
        SC::Initialize_Send(record, wait);
        SC::Send_Cap(record, signal(18));
        SC::Receive_Caps(record, 1);
        SC::Invoke_Capability(record);
        const Event event = Next_Event();
        what = Image(event, event.Time);
        return !Inv::Failed(record) && event.Signal == 18;
    });
    Check("a timer without a cap to raise is refused", [&](std::string& what) {
        what = Failure([&] { timer.Set_Timer(10, 0); });
        return what == "Time.Timer.Set_Timer";
    });
    Check("a wait with nothing at all is refused", [&](std::string& what) {
        const Raw_Answer answer = Raw_Call(wait, {});
        what = "error " + std::to_string(answer.Error);
        return answer.Error != 0;
    });
    Check("the module still serves after the refusals", [&](std::string& what) {
        armed.push_back(timer.Set_Timer(10, signal(19)).Get_Interface());
        const Event event = Next_Event();
        what = Image(event, event.Time);
        return event.Signal == 19;
    });
    Check("more timers than the module has handles fire one after another, and the cap of a "
          "timer long gone cannot cancel the one after",
          [&](std::string& what) {
              // Spent handles are given out again oldest first once every handle was made: with
              // one fewer timers after the first than there are handles, the timer after them
              // gets the first's handle, whose old caps must not reach it.
              Cap_Client first(timer.Set_Timer(0, signal(12)).Get_Interface());
              Next_Event();
              for (std::size_t n = 1; n < Vorn::Platform::Timer::Max_Handles; ++n) {
                  Cap_Client next(timer.Set_Timer(0, signal(13)).Get_Interface());
                  Next_Event();
                  next.Close();
              }
              const std::uint64_t start = Ticks();
              Cap_Client later(timer.Set_Timer(100, signal(14)).Get_Interface());
              // A timer after it, so that a cancelled one shows as the wrong signal.
              Cap_Client guard(timer.Set_Timer(200, signal(16)).Get_Interface());
              const std::string stale = Failure([&] { first.Destroy(); });
              const Event event = Next_Event();
              const Event after = Next_Event();
              what = Image(event, start) + ", then " + Image(after, start) +
                     (stale == "none" ? "; the old cap still answers" : "");
              return event.Signal == 14 && event.Time - start >= 100 && after.Signal == 16;
          });
    Finish(call);
}
