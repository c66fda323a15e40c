// Init's probe and observer tests on a test install: the swap and hand-over tests with the swap
// probe Ystrel, the page test with the page probe Lurret, and the tests of the memory and store
// observers, observe's statistics and its observers. Their check lines are the kernel tests'.
#pragma once

#include <cstdint>

#include "programs/init/init.hpp"

namespace Vorn::Init::Probe_Tests {

// The ids the hand-over test keeps its two process banks under.
constexpr std::uint64_t Old_Bank_Id = 0x7FFF'FFF0;
constexpr std::uint64_t New_Bank_Id = 0x7FFF'FFF1;

bool Swap_Test(Cap find);
bool Hand_Over_Test(Cap find, Cap process_banks);
bool Page_Test(Cap find, Cap checkpoint);
bool Observer_Sources_Test(Cap memory_observer, Cap store_observer);
bool Statistics_Test(Cap statistics);
bool Observer_Test(Cap find, Cap bank_interface, Cap observing);

} // namespace Vorn::Init::Probe_Tests
