// Tests.Render: the render test.
#pragma once

namespace Vorn::Tests::Render {

bool Render_Test(); // "Render test"

} // namespace Vorn::Tests::Render
