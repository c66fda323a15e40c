// Tests.Banks: not built yet; each test skips without the roles it needs, else fails.
#include "programs/vetrum/tests_banks.hpp"

#include "library/kernel/system_calls.hpp"
#include "programs/vetrum/tests_output.hpp"
#include "programs/vetrum/tests_registry.hpp"

namespace Vorn::Tests::Banks {

bool Bank_Dependent_Test() {
    Output::Put("Bank dependent test");
    if (Registry::Bank_Cap() == 0) {
        Output::Put(" (skipped: no bank)");
        return true;
    }
    if (System_Calls::Create_Signal_Capability() == 0) {
        Output::Put(" (skipped: no Create_Signal cap)");
        return true;
    }
    return Output::Not_Built();
}

bool Bank_Reuse_Test() {
    Output::Put("Bank reuse test");
    if (Registry::Bank_Cap() == 0) {
        Output::Put(" (skipped: no bank)");
        return true;
    }
    return Output::Not_Built();
}

bool Release_Test() {
    Output::Put("Release test");
    if (Registry::Bank_Cap() == 0) {
        Output::Put(" (skipped: no bank)");
        return true;
    }
    if (System_Calls::Create_Signal_Capability() == 0) {
        Output::Put(" (skipped: no Create_Signal cap)");
        return true;
    }
    return Output::Not_Built();
}

bool Bank_Limit_Test() {
    Output::Put("Bank limit test");
    if (Registry::Bank_Cap() == 0) {
        Output::Put(" (skipped: no bank)");
        return true;
    }
    return Output::Not_Built();
}

} // namespace Vorn::Tests::Banks
