// Tests.Cap_Sets: not built yet; each test skips without the roles it needs, else fails.
#include "programs/vetrum/tests_cap_sets.hpp"

#include "programs/vetrum/tests_output.hpp"
#include "programs/vetrum/tests_registry.hpp"

namespace Vorn::Tests::Cap_Sets {

bool Cap_Set_Test() {
    Output::Put("Cap set test");
    if (Registry::Cap_Set_Constructor_Cap() == 0) {
        Output::Put(" (skipped: no cap set server)");
        return true;
    }
    return Output::Not_Built();
}

bool Bank_Cap_Set_Test() {
    Output::Put("Bank cap set test");
    if (Registry::Bank_Cap() == 0) {
        Output::Put(" (skipped: no bank)");
        return true;
    }
    if (Registry::Cap_Set_Constructor_Cap() == 0) {
        Output::Put(" (skipped: no cap set server)");
        return true;
    }
    return Output::Not_Built();
}

} // namespace Vorn::Tests::Cap_Sets
