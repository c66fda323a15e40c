// A boot module that never publishes anything: it takes its caps and waits for a call that never
// comes. Init's boots put it in a module's place to see the fatal line of a module that does not
// hand out its interfaces.
#include <array>

#include "library/kernel/system_calls.hpp"

int main() {
    namespace SC = Vorn::System_Calls;
    using Vorn::Invocation::Invocation_Record;
    constexpr Vorn::Invocation::Cap Create_Endpoint_Cap = 1;
    Invocation_Record record;
    SC::Initialize_Send(record, Create_Endpoint_Cap);
    SC::Send_Word(record, 0);
    SC::Receive_Caps(record, 1);
    SC::Invoke_Capability(record);
    const Vorn::Invocation::Cap receive =
        Vorn::Invocation::Sent_Cap_Count(record) > 0 ? record.Caps[0] : 0;
    for (;;) {
        SC::Initialize_Receive(record, receive);
        SC::Invoke_Capability(record);
    }
}
