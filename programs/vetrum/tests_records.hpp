// Tests.Records: the records test.
// Each test writes its printed name first; those not built yet then fail.
#pragma once

namespace Vorn::Tests::Records {

bool Records_Test(); // "Records test"

} // namespace Vorn::Tests::Records
