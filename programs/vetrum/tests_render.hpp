// Tests.Render: the render test.
// Each test writes its printed name first; those not built yet then fail.
#pragma once

namespace Vorn::Tests::Render {

bool Render_Test(); // "Render test"

} // namespace Vorn::Tests::Render
