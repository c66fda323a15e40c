// Tests.Shared_Regions: the shared regions test.
// Each test writes its printed name first; those not built yet then fail.
#pragma once

namespace Vorn::Tests::Shared_Regions {

bool Shared_Regions_Test(); // "Shared regions test"

} // namespace Vorn::Tests::Shared_Regions
