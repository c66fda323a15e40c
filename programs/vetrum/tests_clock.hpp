// Tests.Clock: the calendar arithmetic, and the real and monotonic times of the clock server.
#pragma once

namespace Vorn::Tests::Clock {

bool Calendar_Test(); // "Calendar test"
bool Clock_Test();    // "Clock test"

} // namespace Vorn::Tests::Clock
