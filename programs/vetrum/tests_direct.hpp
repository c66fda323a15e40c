// Tests.Direct: the direct record file test.
// Each test writes its printed name first; those not built yet then fail.
#pragma once

namespace Vorn::Tests::Direct {

bool Direct_Test(); // "Direct test"

} // namespace Vorn::Tests::Direct
