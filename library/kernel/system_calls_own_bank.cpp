// The process's own storage bank cap, asked for once per process.
#include "library/kernel/system_calls_own_bank.hpp"

namespace Vorn::System_Calls::Own_Bank {

namespace {
constexpr Invocation::Cap Initial_Cap_Set = 1;
constexpr Word Bank_Entry = 8;

bool asked = false;
Invocation::Cap bank = 0;
} // namespace

Invocation::Cap Cap() {
    if (asked)
        return bank;
    // Set before trying, so that a failure is not asked again.
    asked = true;
    Invocation::Cap entry = Get_Interface_Cap(Initial_Cap_Set, Bank_Entry);
    if (entry == 0)
        return bank;
    Invocation_Record record;
    Initialize_Send(record, entry);
    Receive_Caps(record, 1);
    Invoke_Capability(record);
    if (!Invocation::Failed(record))
        bank = Invocation::Sent_Cap(record, 0);
    return bank;
}

} // namespace Vorn::System_Calls::Own_Bank
