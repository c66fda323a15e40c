// Tests.Replacement: the replace file, directory, auth, kinds and user tests.
#include "programs/vetrum/tests_output.hpp"
#include "programs/vetrum/tests_registry.hpp"
#include "programs/vetrum/tests_replacement.hpp"

namespace Vorn::Tests::Replacement {

namespace {

bool Skipped() {
    if (Registry::Replacer_Cap() != 0 && Registry::Cap_Set_Constructor_Cap() != 0)
        return false;
    Output::Put(" (skipped: no Replacer)");
    return true;
}

} // namespace

bool Replace_File_Test() {
    Output::Put("Replace file test");
    return Skipped() || Output::Not_Built();
}

bool Replace_Directory_Test() {
    Output::Put("Replace directory test");
    return Skipped() || Output::Not_Built();
}

bool Replace_Auth_Test() {
    Output::Put("Replace auth test");
    return Skipped() || Output::Not_Built();
}

bool Replace_Kinds_Test() {
    Output::Put("Replace kinds test");
    return Skipped() || Output::Not_Built();
}

bool Replace_User_Test() {
    Output::Put("Replace user test");
    return Skipped() || Output::Not_Built();
}

} // namespace Vorn::Tests::Replacement
