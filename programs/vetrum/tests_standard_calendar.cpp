#include "programs/vetrum/tests_standard_calendar.hpp"

#include "programs/vetrum/tests_output.hpp"

namespace Vorn::Tests::Standard_Calendar {

bool Standard_Calendar_Test() {
    Output::Put("Standard calendar test");
    return Output::Not_Built();
}

} // namespace Vorn::Tests::Standard_Calendar
