// The Replacer's front end (replacer_front.hpp).
#include "platform/servers/replacer/replacer_front.hpp"

#include <array>
#include <map>

#include "library/interfaces/processes/replacer.hpp"
#include "library/kernel/system_calls.hpp"

namespace Vorn::Replacer_Front {

namespace {

namespace SC = System_Calls;
namespace Ids = Interfaces::Processes::Replacer;
using Invocation::Error_Kind;
using Invocation::Invocation_Record;

// The kernel's Replacer and its Replace_Process method cap (fetched on first use).
Cap kernel_cap = 0;
Cap kernel_method = 0;
// The Replace_Process method caps handed out, by identifier.
std::map<Server::Identifier, Cap> method_caps;

// Makes one endpoint cap per identifier and hands the same one out on later calls, so asking for
// the methods repeatedly does not create more endpoints.
Cap Method_Cap(Server::Identifier identifier) {
    const auto known = method_caps.find(identifier);
    if (known != method_caps.end())
        return known->second;
    const Cap cap = Server::Create_Endpoint(Ids::Replace_Process_Endpoint, identifier);
    // A creation that failed is not remembered, so the next call with this identifier tries again.
    if (cap != 0)
        method_caps.emplace(identifier, cap);
    return cap;
}

// (0, First, Count), or no words: the method caps from First; (k): an ancestor, of which there
// is none.
void Handle_Interface(Invocation_Record& record) {
    const int words = Invocation::Sent_Word_Count(record);
    // Missing words take defaults: (0, 1) means from method 1, with room for Max_Caps.
    const Invocation::Word first = words >= 2 ? record.Data[1] : 0;
    const Invocation::Word count = words >= 3 ? record.Data[2] : Invocation::Max_Caps;
    // First may equal the method count, which asks for an empty page and is answered without a
    // cap; only a larger First is an error.
    if ((words >= 1 && record.Data[0] != 0) || first > Ids::Replacer_Method_Count) {
        Server::Reply_Error(record, Error_Kind::INVALID_OPERATION);
        return;
    }
    const Cap reply_cap = record.Reply_Cap;
    const Server::Identifier identifier = record.Identifier;
    // No sent cap is used here, hence 0; Replace_Process passes 1 because it goes on using its
    // first cap.
    Server::Drop_Sent_Caps(record, 0);
    if (reply_cap == 0)
        return;
    Invocation_Record reply;
    SC::Initialize_Reply(reply, reply_cap);
    if (first < Ids::Replacer_Method_Count && count > 0)
        SC::Send_Cap(reply, Method_Cap(identifier));
    SC::Invoke_Capability(reply);
}

// Replace_Process (Process): the kernel's answer, passed on.
void Handle_Replace_Process(Invocation_Record& record) {
    const Cap reply_cap = record.Reply_Cap;
    // A call without a cap goes to the kernel with a null one, so the kernel's own error becomes
    // the answer.
    const Cap process = Invocation::Sent_Cap_Count(record) >= 1 ? record.Caps[0] : 0;
    Server::Drop_Sent_Caps(record, 1);
    // If the fetch yields 0, kernel_method stays 0 and the next call fetches again.
    if (kernel_method == 0) {
        std::array<Cap, 1> page{};
        SC::Get_Page(kernel_cap, Ids::Replace_Process_Slot, page);
        kernel_method = page[0];
    }
    Invocation_Record call;
    SC::Initialize_Send(call, kernel_method);
    SC::Send_Cap(call, process);
    SC::Receive_Caps(call, 1);
    if (kernel_method != 0)
        SC::Invoke_Capability(call);
    // The process cap is deleted only after the kernel call that carries it, and whatever that
    // call answered.
    if (process != 0)
        SC::Delete_Cap(process);
    // kernel_method is tested first because without it the call was not made and its record holds
    // no answer to read.
    const bool failed = kernel_method == 0 || Invocation::Failed(call);
    const Cap replacement = !failed && Invocation::Sent_Cap_Count(call) >= 1 ? call.Caps[0] : 0;
    // Without a reply cap nobody receives the replacement, and the deletion at the end drops the
    // last cap held here.
    if (reply_cap != 0) {
        Invocation_Record reply;
        SC::Initialize_Reply(reply, reply_cap);
        if (failed)
            SC::Send_Error(reply, kernel_method == 0
                                      ? Error_Kind::OPERATION_NOT_IMPLEMENTED
                                      : static_cast<Error_Kind>(Invocation::Error_Field(call)));
        else
            SC::Send_Cap(reply, replacement);
        SC::Invoke_Capability(reply);
    }
    // The caller holds the replacement now; the last cap on it going ends it.
    if (replacement != 0)
        SC::Delete_Cap(replacement);
}

// The handlers keep nothing per identifier but the method cap, so there is none to refuse.
bool Any_Identifier(Server::Identifier) {
    return true;
}

} // namespace

void Serve(Server::Server_Context& context, Cap kernel_replacer) {
    // Set before the handlers are registered, since Handle_Replace_Process fetches the method from
    // it on the first call.
    kernel_cap = kernel_replacer;
    Server::Register_Handler(context, Ids::Replacer_Interface, Handle_Interface, Any_Identifier);
    Server::Register_Handler(context, Ids::Replace_Process_Endpoint, Handle_Replace_Process,
                             Any_Identifier);
}

Cap Interface_Cap() {
    // The new identifier gives each interface cap its own entry in method_caps once its methods
    // are asked for.
    return Server::Create_Endpoint(Ids::Replacer_Interface, Server::New_Identifier());
}

} // namespace Vorn::Replacer_Front
