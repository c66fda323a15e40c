// Tests.Timers: not built yet; each test skips without the roles it needs, else fails.
#include "programs/vetrum/tests_timers.hpp"

#include "library/kernel/system_calls.hpp"
#include "programs/vetrum/tests_output.hpp"
#include "programs/vetrum/tests_registry.hpp"

namespace Vorn::Tests::Timers {

bool Timer_Test() {
    Output::Put("Timer test");
    if (Registry::Timer_Cap() == 0) {
        Output::Put(" (skipped: no timer)");
        return true;
    }
    if (Registry::Clock_Cap() == 0) {
        Output::Put(" (skipped: no clock)");
        return true;
    }
    if (System_Calls::Create_Signal_Capability() == 0) {
        Output::Put(" (skipped: no Create_Signal cap)");
        return true;
    }
    return Output::Not_Built();
}

} // namespace Vorn::Tests::Timers
