// The smoke test: a program that gets this far runs its tests.
#include "programs/vetrum/tests_smoke.hpp"

#include "programs/vetrum/tests_output.hpp"

namespace Vorn::Tests::Smoke {

bool Smoke_Test() {
    Output::Put("Smoke test");
    return true;
}

} // namespace Vorn::Tests::Smoke
