// Tests.Timers: the timer test.
// Each test writes its printed name first; those not built yet then fail.
#pragma once

namespace Vorn::Tests::Timers {

bool Timer_Test(); // "Timer test"

} // namespace Vorn::Tests::Timers
