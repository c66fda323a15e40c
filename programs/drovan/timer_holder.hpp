// Timer_Holder: Drovan's timer of two seconds, armed again each time it fires and on every
// restore (the timer service loses its timers at every boot); the first firing after a restore
// says so.
#pragma once

#include "library/kernel/invocation.hpp"

namespace Vorn::Timer_Holder {

void Hold(Invocation::Cap create_signal, Invocation::Cap timer_service);
[[noreturn]] void Serve();

} // namespace Vorn::Timer_Holder
