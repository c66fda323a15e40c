// Tests.Stage: the stage test.
#pragma once

#include "library/kernel/invocation.hpp"

namespace Vorn::Tests::Stage {

bool Stage_Test(); // "Stage test"

// The test's steps in the bank.
bool Stage_Body(Invocation::Cap bank);

} // namespace Vorn::Tests::Stage
