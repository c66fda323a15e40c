// Vorn.Replacer_Front: the Replacer as a server program serves it (mem, and the replacer
// stand-in of vorn run): Processes.Replacer over the kernel's own, which kernel cap 32 (the swap
// cap) serves when it is invoked without caps. Replace_Process is passed to the kernel with the
// cap it came with, and answered with what the kernel answered: the kernel's
// Processes.Replacement object, through which the caller drives the replacement directly, or
// the kernel's error (INVALID_OBJECT for a cap that is not the Processes.Replaceable cap of a
// live process, NO_ACCESS for a process that is being replaced already). Neither cap stays in
// the server's table.
#pragma once

#include "library/kernel/invocation.hpp"
#include "library/server/server.hpp"

namespace Vorn::Replacer_Front {

using Invocation::Cap;

// Serves Processes.Replacer in the context over the kernel's Replacer cap: the handlers of its
// interface endpoint and of Replace_Process, for calls with any identifier (a module that
// declares the interface id alone is reached with identifier 0).
void Serve(Server::Server_Context& context, Cap kernel_replacer);
// An interface cap on it, with a new identifier; 0 when the process has no create-endpoint cap.
Cap Interface_Cap();

} // namespace Vorn::Replacer_Front
