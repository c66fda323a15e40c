// Tests.Display: not built yet; each test skips without the roles it needs, else fails.
#include "programs/vetrum/tests_display.hpp"

#include "library/kernel/system_calls.hpp"
#include "programs/vetrum/tests_output.hpp"
#include "programs/vetrum/tests_registry.hpp"

namespace Vorn::Tests::Display {

bool Display_Test() {
    Output::Put("Display test");
    if (System_Calls::Create_Signal_Capability() == 0) {
        Output::Put(" (skipped: no Create_Signal cap)");
        return true;
    }
    if (Registry::Replacer_Cap() == 0)
        Output::Put(" (not replaced: no Replacer)");
    return Output::Not_Built();
}

bool Background_Test() {
    Output::Put("Background test");
    if (System_Calls::Create_Signal_Capability() == 0) {
        Output::Put(" (skipped: no Create_Signal cap)");
        return true;
    }
    if (Registry::Replacer_Cap() == 0) {
        Output::Put(" (skipped: no Replacer)");
        return true;
    }
    return Output::Not_Built();
}

} // namespace Vorn::Tests::Display
