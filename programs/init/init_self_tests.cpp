// The check lines and kernel calls of init's tests.
#include "programs/init/init_self_tests.hpp"

#include "library/kernel/system_calls.hpp"

namespace Vorn::Init::Self_Tests {

namespace SC = Vorn::System_Calls;
namespace Inv = Vorn::Invocation;

bool Checks::Check(std::string_view text, bool passed) {
    Put_Line({test_, text, passed ? ": ok\n" : ": FAIL\n"});
    passed_ = passed_ && passed;
    return passed;
}

Cap Derive(Cap cap, Cap derive_cap) {
    if (cap == 0)
        return 0;
    Invocation_Record record;
    SC::Initialize_Send(record, derive_cap);
    SC::Send_Cap(record, cap);
    SC::Receive_Caps(record, 1);
    SC::Invoke_Capability(record);
    if (Inv::Failed(record) || Inv::Sent_Cap_Count(record) < 1)
        return 0;
    return record.Caps[0];
}

bool Delete_With_Flag(Cap cap) {
    Invocation_Record record{};
    record.Capability = cap;
    record.Control = Inv::Delete_Control;
    SC::Enter_Kernel(record);
    return !Inv::Failed(record);
}

bool Kernel_Call(Cap kernel_cap, std::initializer_list<Cap> caps, Word* answer) {
    Invocation_Record record;
    SC::Initialize_Send(record, kernel_cap);
    for (const Cap cap : caps)
        SC::Send_Cap(record, cap);
    SC::Receive_Words(record, 1);
    SC::Invoke_Capability(record);
    if (Inv::Failed(record))
        return false;
    if (answer != nullptr)
        *answer = SC::Get_Word_32(record, 0);
    return true;
}

Cap Find_Through(Cap find, std::string_view program) {
    if (find == 0)
        return 0;
    Invocation_Record record;
    SC::Initialize_Send(record, find);
    SC::Send_Text(record, program);
    SC::Receive_Caps(record, 1);
    SC::Invoke_Capability(record);
    if (Inv::Failed(record) || Inv::Sent_Cap_Count(record) < 1)
        return 0;
    return record.Caps[0];
}

bool Works(Cap find) {
    const Cap found = Find_Through(find, "Vetrum");
    SC::Delete_Cap(found);
    return found != 0;
}

} // namespace Vorn::Init::Self_Tests
