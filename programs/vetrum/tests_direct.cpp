// Tests.Direct: not built yet; each test skips without the roles it needs, else fails.
#include "programs/vetrum/tests_direct.hpp"

#include "programs/vetrum/tests_output.hpp"

namespace Vorn::Tests::Direct {

bool Direct_Test() {
    Output::Put("Direct test");
    return Output::Not_Built();
}

} // namespace Vorn::Tests::Direct
