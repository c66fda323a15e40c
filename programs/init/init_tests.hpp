// Init's own tests on a test install: the kernel tests, the probe and observer tests and the
// holder and replacement tests, run in a fixed order between observe's start and kinds'. Each
// failing test writes its line; a failed test never stops the sequence.
#pragma once

namespace Vorn::Init::Tests {

// Every test of a test install, in order, each writing its failure line when it fails
// ("init: derive test failed", ...), and the file and user replace tests their PASS or FAIL.
void Run_Install_Tests();
// The auth replace test, run after the login check on a test install.
bool Auth_Replace_Test();

} // namespace Vorn::Init::Tests
