// Vorn.Core.User_Client: the launch call of a user program.
// The inputs its command manifest names, in order: cap "Caps.Create_Endpoint", cap
// "Caps.Cap_Set_Service", cap "Home", cap "Bank", cap "First_Process", optional "Previous",
// optional "Saved", string "Name".
// A null optional cap is not sent at all, not even its line. The caps passed stay the
// caller's; the result caps, result cap 0 first, are the caller's.
#pragma once

#include <string_view>

#include "library/kernel/invocation.hpp"

namespace Vorn::Core::User_Client {

using Invocation::Cap;

struct Results {
    Cap Result_0 = 0;
    Cap Result_1 = 0;
    Cap Result_2 = 0;
};

// Sends the launch call on the new process's launch cap and waits for the reply. A failed
// launch raises Interfaces::Objects::Invocation_Error with the reason ("launch call failed",
// "not a launch reply", "command failed" or the program's own failure text).
Results Launch(Cap launch_cap, Cap create_endpoint, Cap cap_set_service, std::string_view name,
               Cap home, Cap bank, Cap first_process, Cap previous, Cap saved);

} // namespace Vorn::Core::User_Client
