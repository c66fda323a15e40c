// The process's own storage bank cap, asked of entry 8 of cap 1 once per process.
#pragma once

#ifdef VORN_BOOT_BUILD
#error "Vorn::System_Calls::Own_Bank is not part of the boot build"
#endif

#include "library/kernel/system_calls.hpp"

namespace Vorn::System_Calls::Own_Bank {

// The bank cap; 0 when the one request failed. Later calls return the stored answer.
Invocation::Cap Cap();

} // namespace Vorn::System_Calls::Own_Bank
