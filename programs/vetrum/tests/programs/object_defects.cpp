// Defects for Vetrum's tests of the timer (the clock serves it), the cap-set server and the
// times a directory server keeps, linked into test-only copies of those servers
// (build/tests/defects, never installed). Every context the server attaches an interface to, or
// gives a receive hook, gets a hook of its own that runs after the server's and changes or
// answers one kind of request before it is served. The copy is built with one of:
//   VETRUM_FIRES_EARLY         a timer of 30 ms or more is set for 30 ms less
//   VETRUM_KEEPS_RELEASED      a Release is answered with success, unserved
//   VETRUM_LISTS_NO_TIMES      an entry's Modified in a listing is answered as 0, unserved
#include <cstdint>
#include <initializer_list>

#include "library/interfaces/common/resource.hpp"
#include "library/interfaces/files/directory.hpp"
#include "library/interfaces/time/timer.hpp"
#include "library/kernel/system_calls.hpp"
#include "library/server/server.hpp"

namespace {

namespace SC = Vorn::System_Calls;
using Vorn::Invocation::Endpoint_Id;
using Vorn::Invocation::Invocation_Record;
using Vorn::Server::Context_Check_Function;
using Vorn::Server::Context_Handler_Procedure;
using Vorn::Server::Receive_Hook_Procedure;
using Vorn::Server::Server_Context;

Receive_Hook_Procedure server_hook = nullptr;

// Answers the call with the words, and leaves nothing for the loop to serve.
[[maybe_unused]] void Answer_Unserved(Invocation_Record& record,
                                      std::initializer_list<Vorn::Invocation::Word> words) {
    Vorn::Server::Drop_Sent_Caps(record, 0);
    if (record.Reply_Cap != 0) {
        Invocation_Record reply;
        SC::Initialize_Reply(reply, record.Reply_Cap);
        for (const Vorn::Invocation::Word word : words)
            SC::Send_Word(reply, word);
        SC::Invoke_Capability(reply);
    }
    record.Reply_Cap = 0;
    record.Set_Endpoint(0);
}

#if defined(VETRUM_FIRES_EARLY)
void Defect(Invocation_Record& record) {
    constexpr Vorn::Invocation::Word early_ms = 30;
    // The delay is the request's first word.
    if (record.Endpoint() == Vorn::Interfaces::Time::Timer::Set_Timer_Endpoint &&
        Vorn::Invocation::Sent_Word_Count(record) >= 1 && record.Data[0] >= early_ms)
        record.Data[0] -= early_ms;
}
#elif defined(VETRUM_KEEPS_RELEASED)
void Defect(Invocation_Record& record) {
    if (record.Endpoint() == Vorn::Interfaces::Common::Resource::Release_Endpoint)
        Answer_Unserved(record, {});
}
#elif defined(VETRUM_LISTS_NO_TIMES)
void Defect(Invocation_Record& record) {
    if (record.Endpoint() == Vorn::Interfaces::Files::Directory::Entry_Modified_Endpoint)
        Answer_Unserved(record, {0, 0});
}
#else
#error "a defect copy of a server names its defect"
#endif

void Hook(Invocation_Record& record) {
    if (server_hook != nullptr)
        server_hook(record);
    Defect(record);
}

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

extern "C" void
__wrap__ZN4Vorn6Server16Set_Receive_HookERNS0_14Server_ContextEPFvRNS_10Invocation17Invocation_RecordEE(
    Server_Context& context, Receive_Hook_Procedure hook) {
    __real__ZN4Vorn6Server16Set_Receive_HookERNS0_14Server_ContextEPFvRNS_10Invocation17Invocation_RecordEE(
        context, hook);
    Take_Over(context);
}

extern "C" void
__wrap__ZN4Vorn6Server24Register_Context_HandlerERNS0_14Server_ContextEyPFvS2_RNS_10Invocation17Invocation_RecordEEPFbS2_jE(
    Server_Context& context, Endpoint_Id endpoint, Context_Handler_Procedure handler,
    Context_Check_Function check) {
    __real__ZN4Vorn6Server24Register_Context_HandlerERNS0_14Server_ContextEyPFvS2_RNS_10Invocation17Invocation_RecordEEPFbS2_jE(
        context, endpoint, handler, check);
    Take_Over(context);
}
// NOLINTEND(bugprone-reserved-identifier)
