// Tests.Kinds: not built yet; each test skips without the roles it needs, else fails.
#include "programs/vetrum/tests_kinds.hpp"

#include "programs/vetrum/tests_output.hpp"

namespace Vorn::Tests::Kinds {

bool Kind_Test() {
    Output::Put("Kind test");
    return Output::Not_Built();
}

} // namespace Vorn::Tests::Kinds
