// A boot module as init starts one after Corvash: cap 1 the create-endpoint cap, cap 2 the
// Get_Cap method cap of its cap set. It reads its caps through cap 2 and uses them the way the
// Corvash end-to-end test expects:
//   entry 1  a report endpoint: called last with (entries read, 1 when entry 0 gave no cap)
//   entry 2  the exit cap: invoked once, with no words, to end
//   entry 3.. endpoints: each called once with its entry number
#include <cstdint>

#include "library/kernel/system_calls.hpp"

namespace {

namespace SC = Vorn::System_Calls;
namespace Inv = Vorn::Invocation;
using Inv::Cap;
using Inv::Invocation_Record;
using Inv::Word;

constexpr Cap Get_Cap = 2;
constexpr Word Most_Entries = 30;

Cap Entry(Word index) {
    Invocation_Record record;
    SC::Initialize_Send(record, Get_Cap);
    SC::Send_Word(record, index);
    SC::Receive_Caps(record, 1);
    SC::Invoke_Capability(record);
    return Inv::Failed(record) ? 0 : Inv::Sent_Cap(record, 0);
}

bool Call(Cap cap, Word word_0, Word word_1 = 0, int words = 1) {
    Invocation_Record record;
    SC::Initialize_Send(record, cap);
    SC::Send_Word(record, word_0);
    if (words > 1)
        SC::Send_Word(record, word_1);
    SC::Invoke_Capability(record);
    return !Inv::Failed(record);
}

} // namespace

int main() {
    const Word none_at_0 = Entry(0) == 0 ? 1 : 0;
    const Cap report = Entry(1);
    const Cap exit = Entry(2);
    if (report == 0 || exit == 0)
        return 3;
    Word read = 2;
    for (Word index = 3; index <= Most_Entries; ++index) {
        const Cap cap = Entry(index);
        if (cap == 0)
            break;
        read = index;
        if (!Call(cap, index))
            return 4;
    }
    if (!Call(report, read, none_at_0, 2))
        return 5;
    Invocation_Record end;
    SC::Initialize_Send(end, exit);
    SC::Invoke_Capability(end);
    return 6; // the exit cap should have ended the process
}
