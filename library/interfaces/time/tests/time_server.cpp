// The time family's test server. Objects, by number:
//   0 a clock that advances one millisecond (1 000 000 ns) at every reading; its real time is
//     the monotonic time plus 2026-01-01T00:00:00Z
//   1 a timer on that clock: a delay is a count of milliseconds, and a timer raises its signal
//     at the first clock reading at or past its end; the armed timer is a Caps.Cap object whose
//     Destroy cancels it and whose object id is its end
//   2 a clock served by hand: Monotonic answers no word, Realtime only its low word 16#1234#,
//     Realtime_Is_Trusted the word 2
//   3 a timer served by hand whose Set_Timer answers no cap
#include <cstdint>
#include <deque>
#include <memory>
#include <stdexcept>

#include "library/interfaces/caps/cap_server.hpp"
#include "library/interfaces/time/clock_server.hpp"
#include "library/interfaces/time/timer_server.hpp"
#include "library/kernel/system_calls.hpp"
#include "testing/harness/raw_object.hpp"
#include "testing/harness/test_server.hpp"

namespace {

namespace SC = Vorn::System_Calls;
namespace Time = Vorn::Interfaces::Time;
namespace Caps = Vorn::Interfaces::Caps;
namespace Harness = Vorn::Testing::Harness;
using Vorn::Invocation::Cap;
using Vorn::Invocation::Invocation_Record;
using Vorn::Invocation::Word;

constexpr std::uint64_t Step_Ns = 1'000'000;
constexpr std::uint64_t Epoch_2026_Ns = 1'767'225'600'000'000'000;

Vorn::Server::Server_Context context;
std::uint64_t now_ns = 0;

class Armed_Timer final : public Caps::Cap::Server::Cap_Interface {
  public:
    Armed_Timer(std::uint64_t end, Cap signal) : end_(end), signal_(signal) {}
    Cap Cap_Cap() override {
        return Caps::Cap::Server::Cap_Of(context, *this, Caps::Cap::Cap_Interface);
    }
    void Destroy() override {
        if (done_)
            throw std::logic_error("timer: no longer armed");
        Finish();
    }
    std::uint64_t Get_Object_Id() override { return end_; }

    // Raises the signal once the clock has reached the end.
    void Check(std::uint64_t now) {
        if (done_ || now < end_)
            return;
        Invocation_Record record;
        SC::Initialize_Send(record, signal_);
        SC::Invoke_Capability(record);
        Finish();
    }

  private:
    void Finish() {
        done_ = true;
        SC::Delete_Cap(signal_);
        signal_ = 0;
    }
    std::uint64_t end_;
    Cap signal_;
    bool done_ = false;
};

std::deque<std::unique_ptr<Armed_Timer>> timers;

std::uint64_t Read_Clock() {
    now_ns += Step_Ns;
    for (auto& timer : timers)
        timer->Check(now_ns);
    return now_ns;
}

class Clock final : public Time::Clock::Server::Clock_Interface {
  public:
    Cap Clock_Cap() override {
        return Time::Clock::Server::Cap_Of(context, *this, Time::Clock::Clock_Interface);
    }
    std::uint64_t Monotonic() override { return Read_Clock(); }
    std::uint64_t Realtime() override { return Epoch_2026_Ns + Read_Clock(); }
    bool Realtime_Is_Trusted() override { return true; }
};

class Timer final : public Time::Timer::Server::Timer_Interface {
  public:
    Cap Timer_Cap() override {
        return Time::Timer::Server::Cap_Of(context, *this, Time::Timer::Timer_Interface);
    }
    Caps::Cap::Client::Cap_Client Set_Timer(Word delay, Cap signal) override {
        if (signal == 0)
            throw std::invalid_argument("timer: no signal cap");
        Armed_Timer& timer =
            *timers.emplace_back(std::make_unique<Armed_Timer>(now_ns + delay * Step_Ns, signal));
        Caps::Cap::Server::Attach(context, timer);
        return Caps::Cap::Client::Cap_Client::To_Client(timer.Cap_Cap());
    }
};

} // namespace

int main() {
    Harness::Start_Test_Server(context);
    static Clock clock;
    Time::Clock::Server::Attach(context, clock);
    Harness::Offer(clock.Clock_Cap());
    static Timer timer;
    Time::Timer::Server::Attach(context, timer);
    Harness::Offer(timer.Timer_Cap());

    namespace C = Time::Clock;
    static Harness::Raw_Object odd_clock(
        context, C::Clock_Interface,
        {{C::Monotonic_Endpoint, nullptr},
         {C::Realtime_Endpoint,
          [](const Invocation_Record&, Invocation_Record& reply) { SC::Send_Word(reply, 0x1234); }},
         {C::Realtime_Is_Trusted_Endpoint,
          [](const Invocation_Record&, Invocation_Record& reply) { SC::Send_Word(reply, 2); }}});
    Harness::Offer(odd_clock.Interface_Cap());
    static Harness::Raw_Object odd_timer(context, Time::Timer::Timer_Interface,
                                         {{Time::Timer::Set_Timer_Endpoint, nullptr}});
    Harness::Offer(odd_timer.Interface_Cap());

    Harness::Serve(context);
}
