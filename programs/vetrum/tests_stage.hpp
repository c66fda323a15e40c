// Tests.Stage: the stage test.
// Each test writes its printed name first; those not built yet then fail.
#pragma once

namespace Vorn::Tests::Stage {

bool Stage_Test(); // "Stage test"

} // namespace Vorn::Tests::Stage
