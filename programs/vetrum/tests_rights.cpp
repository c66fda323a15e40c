// Tests.Rights: not built yet; each test skips without the roles it needs, else fails.
#include "programs/vetrum/tests_rights.hpp"

#include "programs/vetrum/tests_output.hpp"

namespace Vorn::Tests::Rights {

bool Rights_Test() {
    Output::Put("Rights test");
    return Output::Not_Built();
}

} // namespace Vorn::Tests::Rights
