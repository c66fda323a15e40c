// Home_Holder: Nimbrel's user with a home directory and a session, checked on the first restore
// after the user's servers were replaced.
#pragma once

#include "library/kernel/invocation.hpp"

namespace Vorn::Home_Holder {

struct Controls {
    Invocation::Cap User_Control = 0;
    Invocation::Cap Home_Control = 0;
};

Controls Hold(Invocation::Cap find_command, Invocation::Cap cap_set_service);
[[noreturn]] void Serve();

} // namespace Vorn::Home_Holder
