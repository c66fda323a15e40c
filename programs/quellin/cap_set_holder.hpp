// Cap_Set_Holder: Quellin's set of two caps in the cap set server, checked on every restore.
#pragma once

#include <string>

#include "library/kernel/invocation.hpp"

namespace Vorn::Cap_Set_Holder {

void Hold(Invocation::Cap find_command, Invocation::Cap cap_set_service);
// Empty when the set holds its two caps and both answer; otherwise what is wrong.
std::string Check_Set();
[[noreturn]] void Serve();

} // namespace Vorn::Cap_Set_Holder
