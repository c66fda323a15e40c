// Tests.Launch_Names: not built yet; each test skips without the roles it needs, else fails.
#include "programs/vetrum/tests_launch_names.hpp"

#include "programs/vetrum/tests_output.hpp"
#include "programs/vetrum/tests_registry.hpp"

namespace Vorn::Tests::Launch_Names {

bool Launch_Names_Test() {
    Output::Put("Launch names test");
    if (Registry::Cap_Set_Constructor_Cap() == 0) {
        Output::Put(" (skipped: no cap set server)");
        return true;
    }
    return Output::Not_Built();
}

} // namespace Vorn::Tests::Launch_Names
