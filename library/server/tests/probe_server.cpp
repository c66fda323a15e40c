// A small server process for the end-to-end test of the framework on the host kernel. Its
// launch call brings the create-endpoint and create-signal caps; it answers with four caps
// (echo, wait, answer, extra) and then serves them in Start_Server:
// - echo answers its word plus 1 (only for identifier 1: identifier 2 is not served);
// - wait holds the call until an answer or a signal comes;
// - answer re-runs the held waits, which reply with the answer's word, then answers 0;
// - extra answers three more caps: raise, echo with identifier 2, and an endpoint the server
//   has no record for;
// - raise invokes the server's own signal cap for signal 9 and answers 0; when the signal
//   arrives, its handler re-runs the held waits, which reply 999.
#include <array>
#include <cstdint>

#include "library/kernel/system_calls.hpp"
#include "library/server/server.hpp"
#include "library/server/tests/probe_endpoints.hpp"

namespace {

namespace SC = Vorn::System_Calls;
namespace Server = Vorn::Server;
using Vorn::Invocation::Invocation_Record;
using Vorn::Invocation::Word;

std::array<std::uint8_t, SC::Invoke_Buffer_Size> invoke_buffer;
Server::Server_Context context;
Word answer_value = 0;
std::array<Vorn::Invocation::Cap, 3> extra_caps{};
Vorn::Invocation::Cap signal_cap = 0;

bool Is_1(Server::Identifier identifier) {
    return identifier == 1;
}

void Echo(Invocation_Record& record) {
    Word word = SC::Get_Word_32(record, 0);
    SC::Initialize_Reply(record, record.Reply_Cap);
    SC::Send_Word(record, word + 1);
}

void Wait(Server::Server_Context& served, Invocation_Record& record) {
    if (answer_value == 0) {
        Server::Block_Current_Request(served);
        return;
    }
    SC::Initialize_Reply(record, record.Reply_Cap);
    SC::Send_Word(record, answer_value);
}

void Release_Waits(Word value) {
    answer_value = value;
    Server::Unblock_Endpoint(context, Vorn::Probe::Wait_Endpoint);
    answer_value = 0;
}

void Answer(Server::Server_Context&, Invocation_Record& record) {
    Release_Waits(SC::Get_Word_32(record, 0));
    SC::Initialize_Reply(record, record.Reply_Cap);
    SC::Send_Word(record, 0);
}

void Extra(Invocation_Record& record) {
    SC::Initialize_Reply(record, record.Reply_Cap);
    for (Vorn::Invocation::Cap cap : extra_caps)
        SC::Send_Cap(record, cap);
}

void Raise(Invocation_Record& record) {
    Invocation_Record signal;
    SC::Initialize_Send(signal, signal_cap);
    SC::Invoke_Capability(signal);
    SC::Initialize_Reply(record, record.Reply_Cap);
    SC::Send_Word(record, signal_cap != 0 && !Vorn::Invocation::Failed(signal) ? 0 : 1);
}

void On_Signal() {
    Release_Waits(999);
}

} // namespace

int main() {
    using namespace Vorn::Probe;
    SC::Use_Buffer(invoke_buffer.data(), invoke_buffer.size());

    Invocation_Record launch;
    SC::Initialize_Receive(launch, 2);
    SC::Receive_Words(launch, 8);
    SC::Receive_Caps(launch, 4);
    SC::Invoke_Capability(launch);
    SC::Use_Capabilities(Vorn::Invocation::Sent_Cap(launch, 0), 0, 0,
                         Vorn::Invocation::Sent_Cap(launch, 1));

    Server::Register_Handler(context, Echo_Endpoint, Echo, Is_1);
    Server::Register_Context_Handler(context, Wait_Endpoint, Wait, nullptr);
    Server::Register_Context_Handler(context, Answer_Endpoint, Answer, nullptr);
    Server::Register_Handler(context, Extra_Endpoint, Extra);
    Server::Register_Handler(context, Raise_Endpoint, Raise);
    Server::Set_Signal_Handler(context, 9, On_Signal);
    signal_cap = SC::Create_Signal_Cap(9);
    extra_caps = {Server::Create_Endpoint(Raise_Endpoint, 1),
                  Server::Create_Endpoint(Echo_Endpoint, 2),
                  Server::Create_Endpoint(Unknown_Endpoint, 1)};

    Invocation_Record reply;
    SC::Initialize_Reply(reply, launch.Reply_Cap);
    SC::Send_Cap(reply, Server::Create_Endpoint(Echo_Endpoint, 1));
    SC::Send_Cap(reply, Server::Create_Endpoint(Wait_Endpoint, 1));
    SC::Send_Cap(reply, Server::Create_Endpoint(Answer_Endpoint, 1));
    SC::Send_Cap(reply, Server::Create_Endpoint(Extra_Endpoint, 1));
    SC::Invoke_Capability(reply);

    Server::Start_Server(context);
}
