// Tests.Pipe: not built yet; each test skips without the roles it needs, else fails.
#include "programs/vetrum/tests_pipe.hpp"

#include "programs/vetrum/tests_output.hpp"

namespace Vorn::Tests::Pipe {

bool Pipe_Test() {
    Output::Put("Pipe test");
    return Output::Not_Built();
}

} // namespace Vorn::Tests::Pipe
