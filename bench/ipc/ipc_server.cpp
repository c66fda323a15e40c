// The benchmark's server: answers every call with its word 0 plus one. Started with the
// create-endpoint cap in its start call; publishes its endpoint, then serves.
#include "library/kernel/system_calls.hpp"
#include "library/kernel/system_calls_server.hpp"

using namespace Vorn;
using Invocation::Invocation_Record;

int main() {
    Invocation_Record start;
    System_Calls::Initialize_Receive(start, 2);
    System_Calls::Receive_Caps(start, 4);
    System_Calls::Invoke_Capability(start);
    const Invocation::Cap create = start.Caps[0];
    const Invocation::Cap endpoint = System_Calls::Server::Create_Endpoint(create, 0xB1, 1);
    const Invocation::Cap receive = System_Calls::Server::Create_Receive_Cap(create);
    Invocation_Record publish;
    System_Calls::Initialize_Send(publish, System_Calls::Get_Interface_Cap(1, 11));
    System_Calls::Send_Cap(publish, endpoint);
    System_Calls::Invoke_Capability(publish);
    System_Calls::Server::Send_Reply(start.Reply_Cap, {0});
    for (;;) {
        Invocation_Record call;
        System_Calls::Initialize_Receive(call, receive);
        System_Calls::Receive_Words(call, 2);
        System_Calls::Invoke_Capability(call);
        Invocation_Record reply;
        System_Calls::Initialize_Reply(reply, call.Reply_Cap);
        System_Calls::Send_Word(reply, System_Calls::Get_Word_32(call, 0) + 1);
        System_Calls::Invoke_Capability(reply);
    }
}
