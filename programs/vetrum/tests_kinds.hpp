// Tests.Kinds: the kind test.
// Each test writes its printed name first; those not built yet then fail.
#pragma once

namespace Vorn::Tests::Kinds {

bool Kind_Test(); // "Kind test"

} // namespace Vorn::Tests::Kinds
