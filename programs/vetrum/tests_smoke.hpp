// Tests.Smoke: the smoke test, which only writes its name.
#pragma once

namespace Vorn::Tests::Smoke {

bool Smoke_Test(); // "Smoke test"

} // namespace Vorn::Tests::Smoke
