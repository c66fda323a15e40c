// The time family's clients against the time test server (time_server.cpp).
#include <cstdint>
#include <vector>

#include "library/interfaces/caps/cap_client.hpp"
#include "library/interfaces/time/clock_client.hpp"
#include "library/interfaces/time/timer_client.hpp"
#include "library/kernel/system_calls.hpp"
#include "library/server/server.hpp"
#include "testing/harness/test_client.hpp"

namespace {

namespace Time = Vorn::Interfaces::Time;
namespace SC = Vorn::System_Calls;
using Time::Clock::Client::Clock_Client;
using Time::Timer::Client::Timer_Client;
using Vorn::Interfaces::Caps::Cap::Client::Cap_Client;
using Vorn::Invocation::Word;
using namespace Vorn::Testing::Harness;

// Positions of the Offer calls in time_server.cpp's main, which must keep this order.
constexpr int Clock_Object = 0;
constexpr int Timer_Object = 1;
constexpr int Odd_Clock_Object = 2;
constexpr int Odd_Timer_Object = 3;
// Both values repeat constants of time_server.cpp and have to change together with them.
constexpr std::uint64_t Step_Ns = 1'000'000;
constexpr std::uint64_t Epoch_2026_Ns = 1'767'225'600'000'000'000;

// A context in the client process that receives the signals. Receive_Message on it runs the
// handler set for the signal's number, and raised keeps the order in which the handlers ran.
Vorn::Server::Server_Context signals;
std::vector<int> raised;
void On_9() {
    raised.push_back(9);
}
void On_10() {
    raised.push_back(10);
}
void On_11() {
    raised.push_back(11);
}

} // namespace

VORN_CLIENT_CASE(clock_advances_and_real_time_follows_it) {
    Clock_Client clock(Object_Cap(Clock_Object));
    const std::uint64_t first = clock.Monotonic();
    const auto opening = Calls_On(Take_Log(), Time::Clock::Clock_Interface);
    // Clock has three endpoints, so one opening call covers them: 0, first endpoint 0, count 3.
    VORN_CHECK_ONE_CALL_SENT(opening, 0, 0, 3);
    const std::uint64_t second = clock.Monotonic();
    VORN_CHECK_EQ(second - first, Step_Ns);
    const std::uint64_t real = clock.Realtime();
    // Realtime reads the clock too and moves it one step. From a clock at 0, the readings are 1
    // ms, 2 ms and then the epoch plus 3 ms.
    VORN_CHECK_EQ(real, Epoch_2026_Ns + second + Step_Ns);
    VORN_CHECK(clock.Realtime_Is_Trusted());
    clock.Close();
    // With no cap the client fails while opening, so the error names Open and not Realtime.
    Clock_Client none(0);
    VORN_CHECK_INVOCATION_ERROR(none.Realtime(), "Time.Clock.Open");
}

VORN_CLIENT_CASE(timer_raises_its_signal_when_its_delay_is_over) {
    Vorn::Server::Set_Signal_Handler(signals, 9, On_9);
    Vorn::Server::Set_Signal_Handler(signals, 10, On_10);
    Vorn::Server::Set_Signal_Handler(signals, 11, On_11);
    Clock_Client clock(Object_Cap(Clock_Object));
    Timer_Client timer(Object_Cap(Timer_Object));
    const std::uint64_t start = clock.Monotonic();

    Cap_Client soon = timer.Set_Timer(2, SC::Create_Signal_Cap(9));
    const auto set = Calls_On(Take_Log(), Time::Timer::Set_Timer_Endpoint);
    VORN_CHECK_EQ(set.size(), 1u);
    if (set.size() == 1) {
        VORN_CHECK_EQ(set[0].Sent_Words(), std::vector<Word>{2});
        VORN_CHECK_EQ(set[0].Cap_Count, 1);
        VORN_CHECK(set[0].Cap_Present[0]);
    }
    // Set_Timer does not advance the clock, so the end is counted from the reading in start. The
    // object id carries that end.
    VORN_CHECK_EQ(soon.Get_Object_Id(), start + 2 * Step_Ns);
    Cap_Client late = timer.Set_Timer(100, SC::Create_Signal_Cap(10));
    // The end is two steps away, so the second of these readings raises signal 9.
    clock.Monotonic();
    clock.Monotonic(); // the end of the first timer
    Vorn::Server::Receive_Message(signals);
    VORN_CHECK_EQ(raised, std::vector<int>{9});

    // A destroyed timer raises nothing: only the third one's signal comes.
    late.Destroy();
    VORN_CHECK_INVOCATION_ERROR(late.Destroy(), "Caps.Cap.Destroy");
    // The clock stands at start plus 2 steps, so this timer ends at start plus 202, which the last
    // of the 200 readings reaches. The loop also passes start plus 100, where signal 10 would have
    // come had late still been armed.
    Cap_Client third = timer.Set_Timer(200, SC::Create_Signal_Cap(11));
    for (int i = 0; i < 200; ++i)
        clock.Monotonic();
    Vorn::Server::Receive_Message(signals);
    VORN_CHECK_EQ(raised, (std::vector<int>{9, 11}));

    VORN_CHECK_INVOCATION_ERROR(timer.Set_Timer(1, 0), "Time.Timer.Set_Timer");
    for (auto* client : {&soon, &late, &third})
        client->Close();
    timer.Close();
    clock.Close();
}

VORN_CLIENT_CASE(missing_words_and_caps_give_zeros) {
    Clock_Client clock(Object_Cap(Odd_Clock_Object));
    // An absent word counts as 0, here for the whole answer and in Realtime for the high word. A
    // truth value is true for any word but 0, such as the 2 sent here.
    VORN_CHECK_EQ(clock.Monotonic(), 0u);
    VORN_CHECK_EQ(clock.Realtime(), 0x1234u);
    VORN_CHECK(clock.Realtime_Is_Trusted());
    clock.Close();
    Timer_Client timer(Object_Cap(Odd_Timer_Object));
    Cap_Client armed = timer.Set_Timer(5, SC::Create_Signal_Cap(12));
    // An answer without a cap gives a client on cap 0, and its first call fails at opening.
    VORN_CHECK_EQ(armed.Get_Interface(), 0u);
    VORN_CHECK(!armed.Is_Open());
    VORN_CHECK_INVOCATION_ERROR(armed.Destroy(), "Caps.Cap.Open");
    timer.Close();
}
