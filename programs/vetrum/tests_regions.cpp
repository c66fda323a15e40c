// Tests.Regions: not built yet; each test skips without the roles it needs, else fails.
#include "programs/vetrum/tests_regions.hpp"

#include "programs/vetrum/tests_output.hpp"
#include "programs/vetrum/tests_registry.hpp"

namespace Vorn::Tests::Regions {

bool Region_Put_Limit_Test() {
    Output::Put("Region put limit test");
    if (Registry::Bank_Cap() == 0) {
        Output::Put(" (skipped: no bank)");
        return true;
    }
    return Output::Not_Built();
}

bool Region_Reuse_Test() {
    Output::Put("Region reuse test");
    if (Registry::Bank_Cap() == 0) {
        Output::Put(" (skipped: no bank)");
        return true;
    }
    return Output::Not_Built();
}

} // namespace Vorn::Tests::Regions
