// Drovan's holder.
#include "programs/drovan/timer_holder.hpp"

#include <exception>
#include <memory>

#include "library/interfaces/processes/restorable_server.hpp"
#include "library/interfaces/time/timer_client.hpp"
#include "library/kernel/system_calls.hpp"
#include "library/server/server.hpp"
#include "programs/holder_output/holder_output.hpp"

namespace Vorn::Timer_Holder {

namespace {

namespace SC = System_Calls;
namespace Restorable = Interfaces::Processes::Restorable;
using Holder_Output::Put_Line;

constexpr int Timer_Signal = 8;
constexpr Invocation::Word Delay_Ms = 2000;

Vorn::Server::Server_Context context;
std::unique_ptr<Interfaces::Time::Timer::Client::Timer_Client> timer;
Invocation::Cap signal_cap = 0;
Invocation::Cap timer_cap = 0;
bool just_restored = false;

// Zero means no timer is held, so a second call in a row deletes nothing.
void Drop_Timer() {
    if (timer_cap != 0)
        SC::Delete_Cap(timer_cap);
    timer_cap = 0;
}

// Dereferences timer, so Hold makes the client first. An exception from Set_Timer passes through
// with timer_cap still 0 from the drop before it, since the assignment comes last.
void Arm_Timer() {
    timer_cap = timer->Set_Timer(Delay_Ms, signal_cap).Get_Interface();
}

// A signal handler's exception is not caught by the server loop: a timer that cannot be set
// again ends this firing only, and the holder goes on serving with no timer until the next
// restore.
void Timer_Fired() {
    // The fired timer's cap is deleted first, as Arm_Timer would overwrite timer_cap and lose it.
    Drop_Timer();
    try {
        Arm_Timer();
    } catch (const std::exception&) {
        return;
    }
    // Reached only once a new timer is set, so the line is printed for the first firing after a
    // restore and not for those that follow it.
    if (just_restored) {
        just_restored = false;
        Put_Line("drovan: restored: the timer fired after the restore");
    }
}

class Holder_Object final : public Restorable::Server::Restorable_Interface {
  public:
    Invocation::Cap Restorable_Cap() override {
        return Restorable::Server::Cap_Of(context, *this, Restorable::Restorable_Interface);
    }
    // Unlike Timer_Fired, this lets a failure to arm reach its caller.
    void Restored() override {
        Drop_Timer();
        just_restored = true;
        Arm_Timer();
    }
};

Holder_Object holder;

} // namespace

void Hold(Invocation::Cap create_signal, Invocation::Cap timer_service) {
    Restorable::Server::Attach(context, holder);
    // The handler is registered before the signal cap exists, and so before a timer can raise the
    // signal. Serve later runs the loop on this same context.
    Vorn::Server::Set_Signal_Handler(context, Timer_Signal, Timer_Fired);
    SC::Use_Capabilities(0, 0, 0, create_signal);
    signal_cap = SC::Create_Signal_Cap(Timer_Signal);
    if (signal_cap == 0) {
        Put_Line("drovan: FAIL: no signal cap");
        return;
    }
    timer = std::make_unique<Interfaces::Time::Timer::Client::Timer_Client>(timer_service);
    Arm_Timer();
    Put_Line("drovan: holding a timer");
}

void Serve() {
    Vorn::Server::Start_Server(context);
}

} // namespace Vorn::Timer_Holder
