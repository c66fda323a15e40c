// Vorn.Core.Calden_Client: the launch call of Calden, the replaceable test server.
// The inputs its command manifest names, in order: cap "Caps.Create_Endpoint", cap
// "Caps.Cap_Set_Service", cap "Target", optional "Previous", optional "Saved", string "Name".
// A null optional cap is not sent at all, not even its line. The caps passed stay the
// caller's; the result caps, result cap 0 first, are the caller's.
#pragma once

#include <string_view>

#include "library/kernel/invocation.hpp"

namespace Vorn::Core::Calden_Client {

using Invocation::Cap;

// Served is a Common.Named object, Control a Processes.Replaceable, Saver a
// Processes.Saveable and Held a Held_Call.
struct Results {
    Cap Served = 0;
    Cap Control = 0;
    Cap Saver = 0;
    Cap Held = 0;
};

// Sends the launch call on the new process's launch cap and waits for the reply. A failed
// launch raises Interfaces::Objects::Invocation_Error with the reason ("launch call failed",
// "not a launch reply", "command failed" or the program's own failure text).
Results Launch(Cap launch_cap, Cap create_endpoint, Cap cap_set_service, std::string_view name,
               Cap target, Cap previous, Cap saved);

} // namespace Vorn::Core::Calden_Client
