// The stage: the launch call after its own goes to its command; later ones find it done.
#include "platform/servers/stage/stage_main.hpp"

#include "library/interfaces/objects.hpp"
#include "library/kernel/system_calls.hpp"

namespace Vorn::Platform::Stage {

namespace {

namespace SC = System_Calls;
using Invocation::Cap;
using Invocation::Invocation_Flag;
using Invocation::Invocation_Record;

// The stage's own launch endpoint, where every launch call on its launch cap arrives.
constexpr Cap Launch_Endpoint_Cap = 2;

Cap command = 0;
Interfaces::Streams::Releasable_Writer::Client::Releasable_Writer_Client* release = nullptr;

void Delete_Sent_Caps(const Invocation_Record& record) {
    for (int i = 0; i < Invocation::Sent_Cap_Count(record); ++i)
        if (record.Caps[static_cast<std::size_t>(i)] != 0)
            SC::Delete_Cap(record.Caps[static_cast<std::size_t>(i)]);
}

// Copies the words and caps one side sent into a record for the other.
void Copy_Words_And_Caps(const Invocation_Record& from, Invocation_Record& to) {
    for (int i = 0; i < Invocation::Sent_Word_Count(from); ++i)
        SC::Send_Word(to, from.Data[static_cast<std::size_t>(i)]);
    for (int i = 0; i < Invocation::Sent_Cap_Count(from); ++i)
        SC::Send_Cap(to, from.Caps[static_cast<std::size_t>(i)]);
}

Invocation_Record Receive_Call() {
    Invocation_Record call;
    SC::Initialize_Receive(call, Launch_Endpoint_Cap);
    SC::Expect_Buffer(call);
    SC::Receive_Words(call, Invocation::Max_Words);
    SC::Receive_Caps(call, Invocation::Max_Caps);
    SC::Invoke_Capability(call);
    return call;
}

// Passes one part of a launch call to the command and its answer back; whether the command
// answered the call's last part.
bool Forward(const Invocation_Record& call) {
    const bool buffer = Invocation::Has_Flag(call, Invocation_Flag::SEND_BUFFER);
    Invocation_Record part;
    SC::Initialize_Send(part, command);
    Copy_Words_And_Caps(call, part);
    if (buffer)
        SC::Send_Buffer(part, call.Buffer_Length,
                        reinterpret_cast<const void*>(call.Buffer_Address), true);
    if (Invocation::Has_Flag(call, Invocation_Flag::CONTINUED))
        Invocation::Set_Flag(part, Invocation_Flag::CONTINUED);
    SC::Receive_Words(part, Invocation::Max_Words);
    SC::Receive_Caps(part, Invocation::Max_Caps);
    SC::Invoke_Capability(part);
    Delete_Sent_Caps(call);

    Invocation_Record answer;
    SC::Initialize_Reply(answer, call.Reply_Cap);
    if (Invocation::Failed(part)) {
        const std::uint32_t code = Invocation::Error_Code(part);
        SC::Send_Error(answer, code > 0 && code <= Invocation::Last_Error
                                   ? static_cast<Invocation::Error_Kind>(code)
                                   : Invocation::Error_Kind::UNKNOWN_ERROR);
    } else {
        Copy_Words_And_Caps(part, answer);
        // What the command wrote into the launch data goes back to the launcher.
        if (buffer)
            SC::Send_Buffer(answer, call.Buffer_Length,
                            reinterpret_cast<const void*>(call.Buffer_Address), false);
    }
    if (call.Reply_Cap != 0)
        SC::Invoke_Capability(answer);
    Delete_Sent_Caps(part);
    return Invocation::Failed(part) || !Invocation::Has_Flag(call, Invocation_Flag::CONTINUED);
}

void Answer_Done(const Invocation_Record& call) {
    Delete_Sent_Caps(call);
    if (call.Reply_Cap == 0)
        return;
    Invocation_Record answer;
    SC::Initialize_Reply(answer, call.Reply_Cap);
    SC::Send_Word(answer, 0); // exit status 0: the command is done
    SC::Invoke_Capability(answer);
}

} // namespace

void Run(Interfaces::Caps::Cap::Client::Cap_Client& command_client,
         Interfaces::Streams::Releasable_Writer::Client::Releasable_Writer_Client& release_client) {
    command = command_client.Get_Interface();
    release = &release_client;
}

// After its own launch call is answered, the stage serves the launch calls after it, until the
// process is ended.
void Serve() {
    bool done = false;
    for (;;) {
        const Invocation_Record call = Receive_Call();
        if (Invocation::Failed(call))
            return;
        if (done) {
            Answer_Done(call);
            continue;
        }
        if (!Forward(call))
            continue;
        done = true;
        try {
            release->Release();
        } catch (const Interfaces::Objects::Invocation_Error&) {
            // Nothing waits on a resource its holder has let go already.
        }
    }
}

} // namespace Vorn::Platform::Stage
