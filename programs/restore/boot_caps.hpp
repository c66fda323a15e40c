// restore's caps: the 28 caps init fills restore's cap set with, fetched at start, and every
// call restore makes on them, bound to the interfaces restore's sequence is written against (its
// main sequence, the installation, the checkpoint restore and the servers' replacement). Built
// on the boot build only: every error is read from the call's record or its client's unit.
#pragma once

namespace Restore::Boot_Caps {

// Fetches the caps and runs restore's main sequence; never returns.
[[noreturn]] void Run();

} // namespace Restore::Boot_Caps
