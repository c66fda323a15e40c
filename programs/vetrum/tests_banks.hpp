// Tests.Banks: the bank dependent, bank reuse, release and bank limit tests.
// Each test writes its printed name first; those not built yet then fail.
#pragma once

namespace Vorn::Tests::Banks {

bool Bank_Dependent_Test(); // "Bank dependent test"
bool Bank_Reuse_Test();     // "Bank reuse test"
bool Release_Test();        // "Release test"
bool Bank_Limit_Test();     // "Bank limit test"

} // namespace Vorn::Tests::Banks
