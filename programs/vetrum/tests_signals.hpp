// Tests.Signals: two signals of one bit raised before one receive run its handler once, and no
// other bit's handler runs.
#pragma once

namespace Vorn::Tests::Signals {

bool Signal_Test(); // "Signal test"

} // namespace Vorn::Tests::Signals
