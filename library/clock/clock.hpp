// Vorn.Clock: the time of the system's clock server through one Time.Clock cap. Setting the
// clock also makes it the run time's time source. Times are nanoseconds; a real time counts
// from 1970-01-01T00:00:00, a monotonic time only by its differences.
#pragma once

#include <cstdint>

#include "library/kernel/invocation.hpp"

namespace Vorn::Clock {

// Sets the unit's clock client up on the cap (no invocation) and installs Realtime as the
// run time's clock source; a second call replaces the cap.
void Set_Clock(Invocation::Cap clock);
bool Has_Clock();
// Preconditions: Has_Clock (Program_Error otherwise). A refusal of the clock server raises the
// client's Invocation_Error ("Time.Clock.Monotonic" and so on).
std::uint64_t Monotonic();
std::uint64_t Realtime();
bool Realtime_Is_Trusted();

} // namespace Vorn::Clock
