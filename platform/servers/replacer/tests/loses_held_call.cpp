// A defect for the replacement tests to find, linked into a test-only copy of the replacer
// stand-in (build/tests/defects/replacer_loses_held_call, never installed): a Replacer that
// loses a held call. The front end's Serve is wrapped with --wrap; the receive hook it adds
// takes, on each Replace_Process, the reply caps of the calls the old version holds (its
// Replaceable's Replies) and releases them, which ends those calls with an error, before the
// call is passed to the kernel as the sound front end passes it. It polls a while for a held
// call, so that one made just before Replace_Process is lost too.
#include <array>
#include <exception>

#include "library/interfaces/caps/releasable_cap_set_client.hpp"
#include "library/interfaces/processes/replaceable.hpp"
#include "library/interfaces/processes/replacer.hpp"
#include "library/kernel/system_calls.hpp"
#include "library/server/server.hpp"

namespace {

namespace SC = Vorn::System_Calls;
using Vorn::Invocation::Cap;
using Vorn::Invocation::Invocation_Record;
using Vorn::Server::Server_Context;

constexpr int Polls = 20000;

// The number of held calls whose reply caps were taken and released; -1 when Replies failed
// (the caps are out until the old version's next receive takes them back).
int Release_Replies(Cap replies_method) {
    Invocation_Record call;
    SC::Initialize_Send(call, replies_method);
    SC::Receive_Caps(call, 1);
    SC::Invoke_Capability(call);
    if (Vorn::Invocation::Failed(call) || Vorn::Invocation::Sent_Cap_Count(call) < 1)
        return -1;
    auto set =
        Vorn::Interfaces::Caps::Releasable_Cap_Set::Client::Releasable_Cap_Set_Client::To_Client(
            call.Caps[0]);
    int length = 0;
    try {
        length = set.Length();
        set.Release_And_Close();
    } catch (const std::exception&) {
        set.Close();
        return -1;
    }
    return length;
}

void Lose_Held_Calls(Invocation_Record& record) {
    if (record.Endpoint() != Vorn::Interfaces::Processes::Replacer::Replace_Process_Endpoint ||
        Vorn::Invocation::Sent_Cap_Count(record) < 1 || record.Caps[0] == 0)
        return;
    std::array<Cap, 1> page{};
    SC::Get_Page(record.Caps[0], Vorn::Interfaces::Processes::Replaceable::Replies_Slot, page);
    if (page[0] == 0)
        return;
    for (int poll = 0; poll < Polls; ++poll) {
        if (Release_Replies(page[0]) > 0)
            break;
    }
    SC::Delete_Cap(page[0]);
}

} // namespace

// Vorn::Replacer_Front::Serve(Vorn::Server::Server_Context&, unsigned int)
// NOLINTBEGIN(bugprone-reserved-identifier)
extern "C" void __real__ZN4Vorn14Replacer_Front5ServeERNS_6Server14Server_ContextEj(Server_Context&,
                                                                                    Cap);

extern "C" void
__wrap__ZN4Vorn14Replacer_Front5ServeERNS_6Server14Server_ContextEj(Server_Context& context,
                                                                    Cap kernel_replacer) {
    __real__ZN4Vorn14Replacer_Front5ServeERNS_6Server14Server_ContextEj(context, kernel_replacer);
    Vorn::Server::Set_Receive_Hook(context, Lose_Held_Calls);
}
// NOLINTEND(bugprone-reserved-identifier)
