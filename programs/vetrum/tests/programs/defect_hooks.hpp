// The hook of a server's test-only copy (build/tests/defects, never installed): every context
// the server attaches an interface to, or gives a receive hook, gets a hook of its own that runs
// after the server's and hands each request to the copy's Defect. Linked into a copy together
// with the source of its defect and the linker's --wrap of Vorn::Server::Set_Receive_Hook and
// Vorn::Server::Register_Context_Handler.
#pragma once

#include "library/kernel/invocation.hpp"

namespace Vorn::Vetrum_Defects {

// The copy's one defect: it changes one kind of request before it is served, or answers it as
// if it had been served and drops it. The defect's source defines it.
void Defect(Invocation::Invocation_Record& record);

} // namespace Vorn::Vetrum_Defects
