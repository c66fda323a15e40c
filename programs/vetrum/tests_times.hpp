// Tests.Times: the file times test.
// Each test writes its printed name first; those not built yet then fail.
#pragma once

namespace Vorn::Tests::Times {

bool Times_Test(); // "Times test"

} // namespace Vorn::Tests::Times
