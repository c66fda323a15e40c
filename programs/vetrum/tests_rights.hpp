// Tests.Rights: the rights test.
// Each test writes its printed name first; those not built yet then fail.
#pragma once

namespace Vorn::Tests::Rights {

bool Rights_Test(); // "Rights test"

} // namespace Vorn::Tests::Rights
