// Init's probe and observer tests on a test install: the swap and hand-over tests with the swap
// probe Ystrel, the page test with the page probe Lurret, and the tests of the memory and store
// observers, observe's statistics and its observers. Their check lines are the kernel tests'.
#pragma once

#include "programs/init/init.hpp"

namespace Vorn::Init::Probe_Tests {

bool Observer_Sources_Test(Cap memory_observer, Cap store_observer);
bool Statistics_Test(Cap statistics);

} // namespace Vorn::Init::Probe_Tests
