// The checkpoint module's interface.
#include "platform/servers/checkpoint/checkpoint_module.hpp"

#include <memory>

#include "library/interfaces/modules/checkpoint.hpp"
#include "library/kernel/system_calls.hpp"
#include "platform/servers/boot_module/boot_module.hpp"

namespace Vorn::Platform::Checkpoint {

namespace {

namespace SC = System_Calls;
using Invocation::Invocation_Record;

Checkpoints* served = nullptr;
std::unique_ptr<Boot_Module::Console> console;

// Words and caps a call brings are not looked at; caps are let go. The checkpoint is taken
// while the caller waits for the answer.
void Handle_Checkpoint(Invocation_Record& record) {
    Server::Drop_Sent_Caps(record, 0);
    if (record.Reply_Cap == 0)
        return;
    // The reply is made afresh after the calls that write the checkpoint (they use the invoke
    // buffer).
    const Invocation::Cap reply = record.Reply_Cap;
    const bool can_take = served != nullptr && served->Can_Take();
    const bool taken = can_take && served->Take();
    if (!taken && can_take && console)
        console->Put_Line("checkpoint: no checkpoint: " + served->Failure());
    SC::Initialize_Reply(record, reply);
    SC::Send_Word(record, taken ? 1 : 0);
}

} // namespace

bool Checkpoints::Take() {
    const Page_Log::Checkpoint_Writer::Written written = Page_Log::Checkpoint_Writer::Write(caps_);
    failure_ = written.Failure;
    if (written.Entry == 0)
        return false;
    confirmed_ = true;
    return true;
}

void Serve_Checkpoints(Server::Server_Context& context, Checkpoints& checkpoints,
                       Invocation::Cap console_cap) {
    served = &checkpoints;
    if (console_cap != 0)
        console = std::make_unique<Boot_Module::Console>(console_cap);
    const auto id = Interfaces::Modules::Checkpoint::Checkpoint_Interface;
    Server::Register_Handler(context, id, Handle_Checkpoint);
    Boot_Module::Publish(id);
}

} // namespace Vorn::Platform::Checkpoint
