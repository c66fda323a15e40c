// Quellin's holder: the set is the cap set server's; the holder keeps only its cap.
#include "programs/quellin/cap_set_holder.hpp"

#include <memory>

#include "library/interfaces/caps/bank_constructor_client.hpp"
#include "library/interfaces/caps/releasable_cap_set_client.hpp"
#include "library/interfaces/processes/restorable_server.hpp"
#include "library/kernel/system_calls.hpp"
#include "library/server/server.hpp"
#include "programs/holder_output/holder_output.hpp"

namespace Vorn::Cap_Set_Holder {

namespace {

namespace SC = System_Calls;
namespace Restorable = Interfaces::Processes::Restorable;
using Holder_Output::Put_Line;

// Shared by Restorable_Cap, Hold and Serve: the holder is attached to the same context that Serve
// later serves.
Vorn::Server::Server_Context context;
// 0 until the set is created; Check_Set tests it before it touches the client.
Invocation::Cap held_set = 0;
// The set's client, opened once and kept: closing it would delete the set's cap.
std::unique_ptr<Interfaces::Caps::Releasable_Cap_Set::Client::Releasable_Cap_Set_Client> set;

// A cap works when an interface invocation of it (no words, room for 4 caps) is answered.
bool Works(Invocation::Cap cap) {
    Invocation::Invocation_Record record;
    SC::Initialize_Send(record, cap);
    SC::Receive_Caps(record, 4);
    SC::Invoke_Capability(record);
    if (Invocation::Failed(record))
        return false;
    // Only the fact of an answer counts. The caps that came with it are deleted, or each check
    // after a restore would leave a few more in this process.
    for (int i = 0; i < Invocation::Sent_Cap_Count(record); ++i)
        if (record.Caps[static_cast<std::size_t>(i)] != 0)
            SC::Delete_Cap(record.Caps[static_cast<std::size_t>(i)]);
    return true;
}

class Holder_Object final : public Restorable::Server::Restorable_Interface {
  public:
    Invocation::Cap Restorable_Cap() override {
        return Restorable::Server::Cap_Of(context, *this, Restorable::Restorable_Interface);
    }
    // Runs the same check as Hold, so a set that held its caps before a checkpoint is tested by
    // the same rule after the restore.
    void Restored() override {
        const std::string problem = Check_Set();
        Put_Line(problem.empty()
                     ? "quellin: restored: the set has its two capabilities, and they work"
                     : "quellin: FAIL: restored: " + problem);
    }
};

Holder_Object holder;

} // namespace

std::string Check_Set() {
    if (held_set == 0)
        return "there is no set";
    // A refused call on the set arrives as an exception. It is turned into a text here, so that
    // Restored and Hold both report it as a FAIL line.
    try {
        const std::int32_t count = set->Length();
        if (count != 2)
            return "the set has " + std::to_string(count) + " capabilities";
        // The set counts its caps from 1, so the two are numbers 1 and 2.
        for (std::int32_t i = 1; i <= 2; ++i) {
            const Invocation::Cap cap = set->Get_Cap(i);
            const bool works = cap != 0 && Works(cap);
            // The fetched cap is deleted before the verdict is looked at, so the early return for
            // a cap that doesn't work leaves nothing behind.
            if (cap != 0)
                SC::Delete_Cap(cap);
            if (!works)
                return "capability " + std::to_string(i) + " of the set doesn't work";
        }
        return {};
    } catch (...) {
        return "the set raised an exception";
    }
}

void Hold(Invocation::Cap find_command, Invocation::Cap cap_set_service) {
    // The holder is attached before the set is made, so when the set cannot be made a later
    // restore still runs Check_Set and prints what is wrong.
    Restorable::Server::Attach(context, holder);
    try {
        Interfaces::Caps::Bank_Constructor::Client::Bank_Constructor_Client constructor(
            cap_set_service);
        held_set = constructor.Create();
        set = std::make_unique<
            Interfaces::Caps::Releasable_Cap_Set::Client::Releasable_Cap_Set_Client>(held_set);
        set->Append(find_command);
        set->Append(cap_set_service);
    } catch (...) {
        Put_Line("quellin: FAIL: the set could not be made");
        return;
    }
    const std::string problem = Check_Set();
    Put_Line(problem.empty() ? "quellin: holding a set of two capabilities"
                             : "quellin: FAIL: " + problem);
}

void Serve() {
    Vorn::Server::Start_Server(context);
}

} // namespace Vorn::Cap_Set_Holder
