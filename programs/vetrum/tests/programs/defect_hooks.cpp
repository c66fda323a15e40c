// The defect copies' hook on every context of the server.
#include "programs/vetrum/tests/programs/defect_hooks.hpp"

#include "library/server/server.hpp"

namespace {

using Vorn::Invocation::Endpoint_Id;
using Vorn::Invocation::Invocation_Record;
using Vorn::Server::Context_Check_Function;
using Vorn::Server::Context_Handler_Procedure;
using Vorn::Server::Receive_Hook_Procedure;
using Vorn::Server::Server_Context;

// The hook found in a context when Take_Over replaced it. It is null if the context had none,
// which Hook tests before calling.
Receive_Hook_Procedure server_hook = nullptr;

// The server's own hook goes first, so Defect sees the record as that hook left it and has the
// last change before the request is served.
void Hook(Invocation_Record& record) {
    if (server_hook != nullptr)
        server_hook(record);
    Vorn::Vetrum_Defects::Defect(record);
}

// A context that already has Hook is left alone. Saving it again would store Hook in server_hook,
// and Hook would then call itself without end.
void Take_Over(Server_Context& context) {
    if (context.Receive_Hook == Hook)
        return;
    server_hook = context.Receive_Hook;
    context.Receive_Hook = Hook;
}

} // namespace

// The names are the ones the linker's --wrap gives the wrapped functions and the real ones.
// NOLINTBEGIN(bugprone-reserved-identifier)
extern "C" void
__real__ZN4Vorn6Server16Set_Receive_HookERNS0_14Server_ContextEPFvRNS_10Invocation17Invocation_RecordEE(
    Server_Context& context, Receive_Hook_Procedure hook);
extern "C" void
__real__ZN4Vorn6Server24Register_Context_HandlerERNS0_14Server_ContextEyPFvS2_RNS_10Invocation17Invocation_RecordEEPFbS2_jE(
    Server_Context& context, Endpoint_Id endpoint, Context_Handler_Procedure handler,
    Context_Check_Function check);

// The real function runs first, so that Take_Over finds the server's new hook in the context and
// can save it. In the other order the real call would put the server's hook in place of Hook.
extern "C" void
__wrap__ZN4Vorn6Server16Set_Receive_HookERNS0_14Server_ContextEPFvRNS_10Invocation17Invocation_RecordEE(
    Server_Context& context, Receive_Hook_Procedure hook) {
    __real__ZN4Vorn6Server16Set_Receive_HookERNS0_14Server_ContextEPFvRNS_10Invocation17Invocation_RecordEE(
        context, hook);
    Take_Over(context);
}

// Reaches contexts that are never given a receive hook. A context may register many handlers; once
// Hook is in place, later registrations change nothing more.
extern "C" void
__wrap__ZN4Vorn6Server24Register_Context_HandlerERNS0_14Server_ContextEyPFvS2_RNS_10Invocation17Invocation_RecordEEPFbS2_jE(
    Server_Context& context, Endpoint_Id endpoint, Context_Handler_Procedure handler,
    Context_Check_Function check) {
    __real__ZN4Vorn6Server24Register_Context_HandlerERNS0_14Server_ContextEyPFvS2_RNS_10Invocation17Invocation_RecordEEPFbS2_jE(
        context, endpoint, handler, check);
    Take_Over(context);
}
// NOLINTEND(bugprone-reserved-identifier)
