// Tests.Stage: not built yet; each test skips without the roles it needs, else fails.
#include "programs/vetrum/tests_stage.hpp"

#include "programs/vetrum/tests_output.hpp"

namespace Vorn::Tests::Stage {

bool Stage_Test() {
    Output::Put("Stage test");
    return Output::Not_Built();
}

} // namespace Vorn::Tests::Stage
