// Tests.Launch_Names: the launch names test.
// Each test writes its printed name first; those not built yet then fail.
#pragma once

namespace Vorn::Tests::Launch_Names {

bool Launch_Names_Test(); // "Launch names test"

} // namespace Vorn::Tests::Launch_Names
