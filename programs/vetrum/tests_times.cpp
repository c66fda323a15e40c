// Tests.Times: not built yet; each test skips without the roles it needs, else fails.
#include "programs/vetrum/tests_times.hpp"

#include "programs/vetrum/tests_output.hpp"
#include "programs/vetrum/tests_registry.hpp"

namespace Vorn::Tests::Times {

bool Times_Test() {
    Output::Put("Times test");
    if (Registry::Clock_Cap() == 0) {
        Output::Put(" (skipped: no clock)");
        return true;
    }
    return Output::Not_Built();
}

} // namespace Vorn::Tests::Times
