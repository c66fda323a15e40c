// Vorn.Timer_Waits: a pause for a program that has one thread and no delays of its own. Wait
// sets a timer to raise signal 8 of the program and blocks until that signal has arrived; signal
// 8 and the signal endpoint are taken to be Wait's own.
#pragma once

#include "library/interfaces/processes/signalled.hpp"
#include "library/interfaces/time/timer.hpp"
#include "library/kernel/invocation.hpp"

namespace Vorn::Timer_Waits {

constexpr int Timer_Signal = 8;
constexpr Invocation::Endpoint_Id Signal_Endpoint =
    Interfaces::Processes::Signalled::Signal_Endpoint;

// The word goes to the timer's Set_Timer unchanged. Raises Program_Error "no signal cap for the
// timer" or "no endpoint cap for the timer" when the caps to wait with cannot be made, and the
// timer client's Invocation_Error when Set_Timer is refused.
void Wait(Interfaces::Time::Timer::Timer_Object& timer, Invocation::Word word);

} // namespace Vorn::Timer_Waits
