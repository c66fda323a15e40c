// Vorn.Core.Fennow_Client: the launch call of Fennow, the null stream and null directory server.
// The inputs its command manifest names, in order: cap "Caps.Create_Endpoint", cap
// "Time.Clock_Service".
// A null optional cap is not sent at all, not even its line. The caps passed stay the
// caller's; the result caps, result cap 0 first, are the caller's.
#pragma once

#include "library/kernel/invocation.hpp"

namespace Vorn::Core::Fennow_Client {

using Invocation::Cap;

struct Results {
    Cap Null_Stream = 0;
    Cap Null_Directory = 0;
};

// Sends the launch call on the new process's launch cap and waits for the reply. A failed
// launch raises Interfaces::Objects::Invocation_Error with the reason ("launch call failed",
// "not a launch reply", "command failed" or the program's own failure text).
Results Launch(Cap launch_cap, Cap create_endpoint, Cap clock);

} // namespace Vorn::Core::Fennow_Client
