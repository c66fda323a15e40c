// Tests.Pipe: the pipe test.
// Each test writes its printed name first; those not built yet then fail.
#pragma once

namespace Vorn::Tests::Pipe {

bool Pipe_Test(); // "Pipe test"

} // namespace Vorn::Tests::Pipe
