// A signal cap of bit 9, invoked twice before the test's server context receives once: the
// bit's handler runs once, and the handler of bit 10 never.
#include "programs/vetrum/tests_signals.hpp"

#include "library/kernel/system_calls.hpp"
#include "library/server/server.hpp"
#include "programs/vetrum/tests_output.hpp"

namespace Vorn::Tests::Signals {

namespace {

// Counters of the two handlers; never reset.
unsigned first_counter = 0;
unsigned second_counter = 0;

void Count_First() {
    ++first_counter;
}

void Count_Second() {
    ++second_counter;
}

} // namespace

bool Signal_Test() {
    namespace Sc = System_Calls;
    Vorn::Server::Server_Context context;
    Output::Put("Signal test");
    if (Sc::Create_Signal_Capability() == 0) {
        Output::Put(" (skipped: no Create_Signal cap)");
        return true;
    }
    bool ok = true;
    // Bits below 8 belong to the named signals.
    if (const Invocation::Cap named = Sc::Create_Signal_Cap(3); named != 0) {
        Sc::Delete_Cap(named);
        Output::Put(": a cap for a named signal's bit is refused");
        ok = false;
    }
    const Invocation::Cap signal = Sc::Create_Signal_Cap(9);
    if (signal == 0) {
        Output::Put(": no signal cap");
        return false;
    }
    if (ok) {
        Vorn::Server::Set_Signal_Handler(context, 9, Count_First);
        Vorn::Server::Set_Signal_Handler(context, 10, Count_Second);
        bool failed = false;
        for (int i = 0; i < 2; ++i) {
            Invocation::Invocation_Record record;
            Sc::Initialize_Send(record, signal);
            Sc::Invoke_Capability(record);
            failed = failed || Invocation::Failed(record);
        }
        if (failed) {
            Output::Put(": invoking the signal cap failed");
            ok = false;
        }
        Vorn::Server::Receive_Message(context);
        if (first_counter != 1) {
            Output::Put(": the signalled bit's handler was called" + Output::Image(first_counter) +
                        " times");
            ok = false;
        }
        if (second_counter != 0) {
            Output::Put(": another bit's handler was called");
            ok = false;
        }
    }
    Sc::Delete_Cap(signal);
    return ok;
}

} // namespace Vorn::Tests::Signals
