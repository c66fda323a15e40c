// Tests.Invalid_Caps: invoking the null cap, and sending and receiving without an invoke buffer.
#pragma once

namespace Vorn::Tests::Invalid_Caps {

bool Invalid_Cap_Test();      // "Invalid cap test"
bool No_Invoke_Buffer_Test(); // "No invoke buffer test"

} // namespace Vorn::Tests::Invalid_Caps
