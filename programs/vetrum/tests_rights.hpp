// Tests.Rights: the rights test.
#pragma once

namespace Vorn::Tests::Rights {

bool Rights_Test(); // "Rights test"

} // namespace Vorn::Tests::Rights
