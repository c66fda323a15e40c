// File_Holder: Tavrin's file, with an appending writer and a reader two bytes in, checked on the
// first restore after the file server's replacement.
#pragma once

#include "library/kernel/invocation.hpp"

namespace Vorn::File_Holder {

// The file server's Replaceable.
Invocation::Cap Hold(Invocation::Cap find_command, Invocation::Cap cap_set_service);
[[noreturn]] void Serve();

} // namespace Vorn::File_Holder
