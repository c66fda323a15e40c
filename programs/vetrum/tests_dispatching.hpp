// Tests.Dispatching: virtual operations and class membership of three shapes.
#pragma once

namespace Vorn::Tests::Dispatching {

bool Dispatching_Test(); // "Dispatching test"

} // namespace Vorn::Tests::Dispatching
