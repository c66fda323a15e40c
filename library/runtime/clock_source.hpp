// The hook through which the run time reads the real time, and the random seed built on it.
// The clock unit of the path layer installs its real-time function here.
#pragma once

#include <cstdint>

namespace Vorn::Clock_Source {

// The real time as nanoseconds since 1970-01-01T00:00:00.
using Realtime_Function = std::uint64_t (*)();

constexpr std::uint64_t Default_Seed = 5489;

void Set(Realtime_Function source);
bool Has_Source();
// Calls the source; without one raises Program_Error "the clock has not been opened".
std::uint64_t Realtime();
// The run time's random-number seed: the real time when a source is installed, else 5489.
std::uint64_t Random_Seed();

} // namespace Vorn::Clock_Source
