// Tests.Screen: not built yet; each test skips without the roles it needs, else fails.
#include "programs/vetrum/tests_screen.hpp"

#include "programs/vetrum/tests_output.hpp"
#include "programs/vetrum/tests_registry.hpp"

namespace Vorn::Tests::Screen {

bool Screen_Test() {
    Output::Put("Screen test");
    if (Registry::Screen_Cap() == 0) {
        Output::Put(" (skipped: no screen)");
        return true;
    }
    return Output::Not_Built();
}

bool Test_Surface_Test() {
    Output::Put("Test surface test");
    return Output::Not_Built();
}

} // namespace Vorn::Tests::Screen
