// A defect for Vetrum's deferral test, linked into a test-only copy of Calden (build/tests/defects,
// never installed) through a --wrap of Unblock: an Answer re-runs the held waits of every object,
// not only its own.
#include "library/kernel/invocation.hpp"
#include "library/server/server.hpp"

// The names are the ones the linker's --wrap gives the wrapped function.
// NOLINTBEGIN(bugprone-reserved-identifier)
extern "C" void
__wrap__ZN4Vorn6Server7UnblockERNS0_14Server_ContextEyj(Vorn::Server::Server_Context& context,
                                                        Vorn::Invocation::Endpoint_Id endpoint,
                                                        Vorn::Server::Identifier) {
    Vorn::Server::Unblock_Endpoint(context, endpoint);
}
// NOLINTEND(bugprone-reserved-identifier)
