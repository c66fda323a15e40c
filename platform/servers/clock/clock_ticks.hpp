// Clock_Ticks: the kernel's time read through its ticks cap, for the stand-ins that run on it.
#pragma once

#include <cstdint>
#include <optional>

#include "library/kernel/invocation.hpp"

namespace Vorn::Platform::Clock_Ticks {

// The kernel's time in nanoseconds: the ticks cap asked with the word 1 answers two words, the
// low one first. Nothing when the call fails or the answer is short.
std::optional<std::uint64_t> Read(Invocation::Cap ticks);
// How far fast time's steps on clock reads moved the kernel's time on beyond the machine's
// clock, in nanoseconds (the ticks cap asked with the word 2); nothing when the call fails.
std::optional<std::uint64_t> Read_Ahead(Invocation::Cap ticks);

} // namespace Vorn::Platform::Clock_Ticks
