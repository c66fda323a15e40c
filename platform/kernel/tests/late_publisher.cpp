// A program a launcher starts that is slow to publish: it works a while, declares an id with
// the create-endpoint cap it was given (cap 2), publishes the id's endpoint through its process
// object (cap 1), then waits on the id's queue for ever.
#include <cstdint>

#include "library/interfaces/processes/process.hpp"
#include "library/kernel/kernel_entry.hpp"
#include "library/kernel/system_calls.hpp"
#include "platform/kernel/tests/agent_protocol.hpp"

using namespace Vorn;

namespace {

Invocation::Invocation_Record Call(Invocation::Cap cap, int caps_wanted) {
    Invocation::Invocation_Record call{};
    call.Capability = cap;
    call.Control = Invocation::Call_Control;
    if (caps_wanted > 0) {
        Invocation::Set_Flag(call, Invocation::Invocation_Flag::RECV_CAPS);
        Invocation::Set_Last_Recv_Cap(call, caps_wanted - 1);
    }
    return call;
}

} // namespace

int main() {
    volatile std::uint32_t work = 0;
    for (std::uint32_t i = 0; i < 50'000'000; ++i)
        work = work + 1;
    Invocation::Invocation_Record declare = Call(2, 2);
    Invocation::Send_Word(declare, static_cast<Invocation::Word>(Kernel_Agent::Late_Module_Id));
    Invocation::Send_Word(declare,
                          static_cast<Invocation::Word>(Kernel_Agent::Late_Module_Id >> 32));
    Kernel_Entry::Enter(declare);
    if (Invocation::Failed(declare) || Invocation::Sent_Cap_Count(declare) != 2)
        Kernel_Entry::Stop(7);
    Invocation::Invocation_Record method = Call(1, 1);
    Invocation::Send_Word(method, 0);
    Invocation::Send_Word(method, Interfaces::Processes::Process::Publish_Interface_Slot);
    Invocation::Send_Word(method, 1);
    Kernel_Entry::Enter(method);
    if (Invocation::Failed(method) || Invocation::Sent_Cap_Count(method) != 1)
        Kernel_Entry::Stop(8);
    Invocation::Invocation_Record publish = Call(method.Caps[0], 0);
    Invocation::Send_Cap(publish, declare.Caps[1]);
    Kernel_Entry::Enter(publish);
    if (Invocation::Failed(publish))
        Kernel_Entry::Stop(9);
    for (;;) {
        Invocation::Invocation_Record in{};
        in.Capability = declare.Caps[0];
        in.Control = Invocation::Receive_Control;
        Kernel_Entry::Enter(in);
    }
}
