// Tests.Processes: not built yet; each test skips without the roles it needs, else fails.
#include "programs/vetrum/tests_processes.hpp"

#include "programs/vetrum/tests_output.hpp"

namespace Vorn::Tests::Processes {

bool End_Process_Test() {
    Output::Put("End process test");
    return Output::Not_Built();
}

bool Bank_End_Test() {
    Output::Put("Bank end test");
    return Output::Not_Built();
}

bool Process_Limit_Test() {
    Output::Put("Process limit test");
    return Output::Not_Built();
}

} // namespace Vorn::Tests::Processes
