// A boot module slow to start: it works a while before it declares an id with the
// create-endpoint cap it was given (cap 1), then waits on the id's queue for ever.
#include <cstdint>

#include "library/kernel/kernel_entry.hpp"
#include "library/kernel/system_calls.hpp"
#include "platform/kernel/tests/agent_protocol.hpp"

using namespace Vorn;

int main() {
    volatile std::uint32_t work = 0;
    for (std::uint32_t i = 0; i < 50'000'000; ++i)
        work = work + 1;
    Invocation::Invocation_Record declare{};
    declare.Capability = 1;
    declare.Control = Invocation::Call_Control;
    Invocation::Send_Word(declare, static_cast<Invocation::Word>(Kernel_Agent::Late_Module_Id));
    Invocation::Send_Word(declare,
                          static_cast<Invocation::Word>(Kernel_Agent::Late_Module_Id >> 32));
    Invocation::Set_Flag(declare, Invocation::Invocation_Flag::RECV_CAPS);
    Invocation::Set_Last_Recv_Cap(declare, 1);
    Kernel_Entry::Enter(declare);
    if (Invocation::Failed(declare) || Invocation::Sent_Cap_Count(declare) != 2)
        Kernel_Entry::Stop(7);
    for (;;) {
        Invocation::Invocation_Record in{};
        in.Capability = declare.Caps[0];
        in.Control = Invocation::Receive_Control;
        Kernel_Entry::Enter(in);
    }
}
