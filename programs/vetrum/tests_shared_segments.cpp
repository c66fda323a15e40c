// Tests.Shared_Segments: not built yet; each test skips without the roles it needs, else fails.
#include "programs/vetrum/tests_shared_segments.hpp"

#include "programs/vetrum/tests_output.hpp"
#include "programs/vetrum/tests_registry.hpp"

namespace Vorn::Tests::Shared_Segments {

bool Shared_Segment_Test() {
    Output::Put("Shared segment test");
    if (Registry::Bank_Cap() == 0) {
        Output::Put(" (skipped: no bank)");
        return true;
    }
    return Output::Not_Built();
}

bool Segment_Overlap_Test() {
    Output::Put("Segment overlap test");
    if (Registry::Bank_Cap() == 0) {
        Output::Put(" (skipped: no bank)");
        return true;
    }
    return Output::Not_Built();
}

} // namespace Vorn::Tests::Shared_Segments
