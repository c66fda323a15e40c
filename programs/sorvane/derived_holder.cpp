// Sorvane's holder.
#include "programs/sorvane/derived_holder.hpp"

#include <string>

#include "library/interfaces/processes/restorable_server.hpp"
#include "library/kernel/system_calls.hpp"
#include "library/server/server.hpp"
#include "programs/holder_output/holder_output.hpp"

namespace Vorn::Derived_Holder {

namespace {

namespace SC = System_Calls;
namespace Restorable = Interfaces::Processes::Restorable;
using Holder_Output::Put_Line;

// Holds a parent capability and one derived from it, and reports whether rescinding the parent
// revokes the child. Hold stores both, attaches the holder object to the shared context and probes
// them; Serve then starts the server on that context, so Hold has to come first. The check itself
// runs in Restored, on the capabilities that Hold stored.
Vorn::Server::Server_Context context;
Invocation::Cap parent = 0;
Invocation::Cap child = 0;
bool restored_once = false;

std::string Image(bool value) {
    return value ? "TRUE" : "FALSE";
}

class Holder_Object final : public Restorable::Server::Restorable_Interface {
  public:
    Invocation::Cap Restorable_Cap() override {
        return Restorable::Server::Cap_Of(context, *this, Restorable::Restorable_Interface);
    }
    void Restored() override {
        // The check uses up the child, so a second run would find it dead already and report a
        // failure.
        if (restored_once)
            return;
        restored_once = true;
        // The child has to be probed before the rescind as well; otherwise one that was already
        // dead would pass for one just revoked.
        const bool child_before = Works(child);
        SC::Rescind_Cap(parent);
        const bool child_after = Works(child);
        const bool parent_after = Works(parent);
        if (child_before && !child_after && parent_after) {
            Put_Line("sorvane: restored: the derived capability works, and rescinding its parent "
                     "revokes it");
            return;
        }
        // The middle value is negated: "revoked TRUE" means the child no longer works.
        Put_Line("sorvane: FAIL: restored: child works " + Image(child_before) + ", revoked " +
                 Image(!child_after) + ", parent works " + Image(parent_after));
    }
};

Holder_Object holder;

} // namespace

// Tells whether a capability can be invoked, by sending to it and checking for failure. A zero
// capability counts as not working and is not invoked.
bool Works(Invocation::Cap cap) {
    if (cap == 0)
        return false;
    Invocation::Invocation_Record record;
    SC::Initialize_Send(record, cap);
    SC::Receive_Caps(record, 4);
    SC::Invoke_Capability(record);
    if (Invocation::Failed(record))
        return false;
    // The reply may bring capabilities along. They are deleted here so that repeated probes don't
    // pile them up; empty entries are skipped.
    for (int i = 0; i < Invocation::Sent_Cap_Count(record); ++i)
        if (record.Caps[static_cast<std::size_t>(i)] != 0)
            SC::Delete_Cap(record.Caps[static_cast<std::size_t>(i)]);
    return true;
}

void Hold(Invocation::Cap parent_cap, Invocation::Cap child_cap) {
    parent = parent_cap;
    child = child_cap;
    Restorable::Server::Attach(context, holder);
    if (Works(parent) && Works(child))
        Put_Line("sorvane: holding two derived capabilities");
    else
        Put_Line("sorvane: FAIL: the capabilities don't work at launch");
}

void Serve() {
    Vorn::Server::Start_Server(context);
}

} // namespace Vorn::Derived_Holder
