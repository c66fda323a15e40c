// The host's hand on kernel caps: the host calls only endpoints, so this program invokes a kernel
// cap for it. Each call on its launch endpoint brings the cap (cap 0) and the words to invoke it
// with; the answer is the cap the kernel gave (none when it gave none), or the kernel's error.
// vorn uses it to make a program's device caps from the machine's device kernel caps.
#include "library/kernel/system_calls.hpp"

using namespace Vorn;
using Invocation::Invocation_Record;

namespace {
char invoke_buffer[System_Calls::Invoke_Buffer_Size];
constexpr Invocation::Cap Launch_Receive = 2;
} // namespace

int main() {
    System_Calls::Use_Buffer(invoke_buffer, sizeof invoke_buffer);
    for (;;) {
        Invocation_Record call;
        System_Calls::Initialize_Receive(call, Launch_Receive);
        System_Calls::Receive_Words(call, Invocation::Max_Words);
        System_Calls::Receive_Caps(call, 1);
        System_Calls::Invoke_Capability(call);
        const Invocation::Cap target =
            Invocation::Sent_Cap_Count(call) > 0 ? call.Caps[0] : Invocation::Cap{0};
        Invocation_Record made;
        System_Calls::Initialize_Send(made, target);
        for (int i = 0; i < Invocation::Sent_Word_Count(call); ++i)
            System_Calls::Send_Word(made, System_Calls::Get_Word_32(call, i));
        System_Calls::Receive_Caps(made, 1);
        System_Calls::Invoke_Capability(made);
        Invocation_Record reply;
        System_Calls::Initialize_Reply(reply, call.Reply_Cap);
        if (Invocation::Failed(made))
            System_Calls::Send_Error(
                reply, static_cast<Invocation::Error_Kind>(Invocation::Error_Code(made)));
        else if (Invocation::Sent_Cap_Count(made) > 0)
            System_Calls::Send_Cap(reply, made.Caps[0]);
        System_Calls::Invoke_Capability(reply);
        System_Calls::Delete_Cap(target);
        if (!Invocation::Failed(made) && Invocation::Sent_Cap_Count(made) > 0)
            System_Calls::Delete_Cap(made.Caps[0]);
    }
}
