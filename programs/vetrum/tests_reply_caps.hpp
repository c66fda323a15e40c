// Tests.Reply_Caps: the kernel gives a received cap the lowest free cap number, and caps offered
// beyond what the receiver accepts take none.
#pragma once

namespace Vorn::Tests::Reply_Caps {

bool Reply_Caps_Test(); // "Reply caps test"

} // namespace Vorn::Tests::Reply_Caps
