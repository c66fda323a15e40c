// Tests.Standard_Calendar: the language's standard calendar (dates, times of day and durations),
// whose current time is the run time's clock source.
#pragma once

namespace Vorn::Tests::Standard_Calendar {

bool Standard_Calendar_Test(); // "Standard calendar test"

} // namespace Vorn::Tests::Standard_Calendar
