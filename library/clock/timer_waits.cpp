// Vorn.Timer_Waits: the signal cap and its receive cap are made once and kept.
#include "library/clock/timer_waits.hpp"

#include "library/interfaces/caps/cap_client.hpp"
#include "library/kernel/errors.hpp"
#include "library/kernel/system_calls.hpp"
#include "library/kernel/system_calls_server.hpp"

namespace Vorn::Timer_Waits {

namespace {

namespace SC = System_Calls;
using Invocation::Cap;
using Invocation::Invocation_Flag;

// Blocks the caller until a timer has raised its signal. The first Wait makes one cap to raise the
// signal and one to receive it and keeps both here for later calls, with 0 for not made. Each Wait
// then arms the timer and receives until a record carries the signal.
Cap signal_cap = 0;
Cap signal_receive_cap = 0;

// Signals are tested as bits of the first word: signal 8 is 1 << 8 = 256. Data[0] is looked at
// only once the record is known to carry words.
bool Is_Timer_Signal(const Invocation::Invocation_Record& record) {
    return !Invocation::Failed(record) &&
           Invocation::Has_Flag(record, Invocation_Flag::SEND_WORDS) &&
           (record.Data[0] & (Invocation::Word{1} << Timer_Signal)) != 0;
}

} // namespace

void Wait(Interfaces::Time::Timer::Timer_Object& timer, Invocation::Word word) {
    if (signal_cap == 0) {
        signal_cap = SC::Create_Signal_Cap(Timer_Signal);
        if (signal_cap == 0)
            throw Program_Error("no signal cap for the timer");
        signal_receive_cap =
            SC::Server::Create_Receive_Cap(SC::Create_Endpoint_Capability(), Signal_Endpoint);
    }
    if (signal_receive_cap == 0)
        throw Program_Error("no endpoint cap for the timer");

    auto armed = timer.Set_Timer(word, signal_cap);
    Invocation::Invocation_Record record;
    // A receive that brings anything but the timer's signal is dropped, and the record is set up
    // afresh for the next one.
    do {
        SC::Initialize_Receive(record, signal_receive_cap);
        SC::Receive_Words(record, 1);
        SC::Invoke_Capability(record);
    } while (!Is_Timer_Signal(record));
    // Deletes the set timer's cap with the client.
    armed.Close();
}

} // namespace Vorn::Timer_Waits
