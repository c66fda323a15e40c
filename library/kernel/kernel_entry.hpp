// The kernel entry: hands an invocation record to the kernel and returns when the kernel has
// written the outcome into it. The system-call layer calls it; platform/entry implements it in
// three backends, chosen at link time: vorn_entry_host (the host kernel over fd 3),
// vorn_entry_fake (a scripted in-process kernel for unit tests) and vorn_entry_target (the jump
// to 16#FFFF0000#, compiled only).
#pragma once

#include "library/kernel/invocation.hpp"

namespace Vorn::Kernel_Entry {

void Enter(Invocation::Invocation_Record& record);

// Ends the process for good. Used when the exit invocation returned although the kernel should
// have ended the process: nothing of the program may run after exit.
[[noreturn]] void Stop(int status);

} // namespace Vorn::Kernel_Entry
