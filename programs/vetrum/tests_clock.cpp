#include "programs/vetrum/tests_clock.hpp"

#include "programs/vetrum/tests_output.hpp"

namespace Vorn::Tests::Clock {

bool Calendar_Test() {
    Output::Put("Calendar test");
    return Output::Not_Built();
}

bool Clock_Test() {
    Output::Put("Clock test");
    return Output::Not_Built();
}

} // namespace Vorn::Tests::Clock
