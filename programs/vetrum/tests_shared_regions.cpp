// Tests.Shared_Regions: not built yet; each test skips without the roles it needs, else fails.
#include "programs/vetrum/tests_shared_regions.hpp"

#include "programs/vetrum/tests_output.hpp"
#include "programs/vetrum/tests_registry.hpp"

namespace Vorn::Tests::Shared_Regions {

bool Shared_Regions_Test() {
    Output::Put("Shared regions test");
    if (Registry::Bank_Cap() == 0) {
        Output::Put(" (skipped: no bank)");
        return true;
    }
    return Output::Not_Built();
}

} // namespace Vorn::Tests::Shared_Regions
