// Tests.Render: not built yet; each test skips without the roles it needs, else fails.
#include "programs/vetrum/tests_render.hpp"

#include "programs/vetrum/tests_output.hpp"

namespace Vorn::Tests::Render {

bool Render_Test() {
    Output::Put("Render test");
    return Output::Not_Built();
}

} // namespace Vorn::Tests::Render
