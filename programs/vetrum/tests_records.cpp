// Tests.Records: not built yet; each test skips without the roles it needs, else fails.
#include "programs/vetrum/tests_records.hpp"

#include "programs/vetrum/tests_output.hpp"

namespace Vorn::Tests::Records {

bool Records_Test() {
    Output::Put("Records test");
    return Output::Not_Built();
}

} // namespace Vorn::Tests::Records
