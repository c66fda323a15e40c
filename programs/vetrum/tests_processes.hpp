// Tests.Processes: the end process, bank end and process limit tests.
// Each test writes its printed name first; those not built yet then fail.
#pragma once

namespace Vorn::Tests::Processes {

bool End_Process_Test();   // "End process test"
bool Bank_End_Test();      // "Bank end test"
bool Process_Limit_Test(); // "Process limit test"

} // namespace Vorn::Tests::Processes
