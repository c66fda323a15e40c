// Tests.Cap_Sets: the cap set and bank cap set tests.
// Each test writes its printed name first; those not built yet then fail.
#pragma once

namespace Vorn::Tests::Cap_Sets {

bool Cap_Set_Test();      // "Cap set test"
bool Bank_Cap_Set_Test(); // "Bank cap set test"

} // namespace Vorn::Tests::Cap_Sets
