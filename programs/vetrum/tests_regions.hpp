// Tests.Regions: the region put limit and region reuse tests.
// Each test writes its printed name first; those not built yet then fail.
#pragma once

namespace Vorn::Tests::Regions {

bool Region_Put_Limit_Test(); // "Region put limit test"
bool Region_Reuse_Test();     // "Region reuse test"

} // namespace Vorn::Tests::Regions
