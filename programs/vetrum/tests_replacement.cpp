// Tests.Replacement: not built yet; each test skips without the roles it needs, else fails.
#include "programs/vetrum/tests_replacement.hpp"

#include "programs/vetrum/tests_output.hpp"
#include "programs/vetrum/tests_registry.hpp"

namespace Vorn::Tests::Replacement {

bool Deferral_Test() {
    Output::Put("Deferral test");
    if (Registry::Cap_Set_Constructor_Cap() == 0) {
        Output::Put(" (skipped: no cap set server)");
        return true;
    }
    return Output::Not_Built();
}

bool Replacement_Test() {
    Output::Put("Replacement test");
    if (Registry::Cap_Set_Constructor_Cap() == 0) {
        Output::Put(" (skipped: no cap set server)");
        return true;
    }
    return Output::Not_Built();
}

bool Replace_Process_Test() {
    Output::Put("Replace process test");
    if (Registry::Replacer_Cap() == 0) {
        Output::Put(" (skipped: no Replacer)");
        return true;
    }
    return Output::Not_Built();
}

bool Replace_File_Test() {
    Output::Put("Replace file test");
    if (Registry::Replacer_Cap() == 0) {
        Output::Put(" (skipped: no Replacer)");
        return true;
    }
    return Output::Not_Built();
}

bool Replace_Directory_Test() {
    Output::Put("Replace directory test");
    if (Registry::Replacer_Cap() == 0) {
        Output::Put(" (skipped: no Replacer)");
        return true;
    }
    return Output::Not_Built();
}

bool Replace_Auth_Test() {
    Output::Put("Replace auth test");
    if (Registry::Replacer_Cap() == 0) {
        Output::Put(" (skipped: no Replacer)");
        return true;
    }
    return Output::Not_Built();
}

bool Replace_Kinds_Test() {
    Output::Put("Replace kinds test");
    if (Registry::Replacer_Cap() == 0) {
        Output::Put(" (skipped: no Replacer)");
        return true;
    }
    return Output::Not_Built();
}

bool Replace_User_Test() {
    Output::Put("Replace user test");
    if (Registry::Replacer_Cap() == 0) {
        Output::Put(" (skipped: no Replacer)");
        return true;
    }
    return Output::Not_Built();
}

} // namespace Vorn::Tests::Replacement
