// Init's own tests on a test install: the kernel tests, the probe and observer tests and the
// holder and replacement tests, run in a fixed order between observe's start and kinds'. Each
// failing test writes its line; a failed test never stops the sequence.
#pragma once

#include <string_view>

namespace Vorn::Init::Tests {

// Every test of a test install, in order, each writing its failure line when it fails
// ("init: derive test failed", ...), and the file and user replace tests their PASS or FAIL.
void Run_Install_Tests();
// The auth replace test, run after the login check on a test install with the first user's
// name and password.
bool Auth_Replace_Test(std::string_view name, std::string_view password);

} // namespace Vorn::Init::Tests
