// The checkpoint module's interface.
#include "platform/servers/checkpoint/checkpoint_module.hpp"

#include "library/interfaces/modules/checkpoint.hpp"
#include "library/kernel/system_calls.hpp"
#include "platform/servers/boot_module/boot_module.hpp"

namespace Vorn::Platform::Checkpoint {

namespace {

namespace SC = System_Calls;
using Invocation::Invocation_Record;

const Checkpoints* served = nullptr;

// Words and caps a call brings are not looked at; caps are let go.
void Handle_Checkpoint(Invocation_Record& record) {
    Server::Drop_Sent_Caps(record, 0);
    if (record.Reply_Cap == 0)
        return;
    SC::Initialize_Reply(record, record.Reply_Cap);
    SC::Send_Word(record, served != nullptr && served->Confirmed() ? 1 : 0);
}

} // namespace

void Serve_Checkpoints(Server::Server_Context& context, const Checkpoints& checkpoints) {
    served = &checkpoints;
    const auto id = Interfaces::Modules::Checkpoint::Checkpoint_Interface;
    Server::Register_Handler(context, id, Handle_Checkpoint);
    Boot_Module::Publish(id);
}

} // namespace Vorn::Platform::Checkpoint
