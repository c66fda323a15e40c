// The demonstration's server: its start call brings the create-endpoint cap and the console.
// It publishes one endpoint and answers each call (two words and a name) with the sum of the
// words and a greeting for the name.
#include <cstring>
#include <string>

#include "library/kernel/system_calls.hpp"
#include "library/kernel/system_calls_client.hpp"
#include "library/kernel/system_calls_server.hpp"

using namespace Vorn;
using Invocation::Invocation_Record;

namespace {
char invoke_buffer[System_Calls::Invoke_Buffer_Size];
constexpr Invocation::Endpoint_Id Greeting_Endpoint = 0xDE30'0000'0000'0001ull;
} // namespace

int main() {
    // The buffer is handed over before the first invocation, and it is static so that it lasts as
    // long as the program.
    System_Calls::Use_Buffer(invoke_buffer, sizeof invoke_buffer);
    Invocation_Record start;
    System_Calls::Initialize_Receive(start, 2);
    System_Calls::Receive_Caps(start, 4);
    System_Calls::Invoke_Capability(start);
    const Invocation::Cap create = start.Caps[0];
    const Invocation::Cap console = start.Caps[1];
    const Invocation::Cap endpoint =
        System_Calls::Server::Create_Endpoint(create, Greeting_Endpoint, 1);
    const Invocation::Cap receive = System_Calls::Server::Create_Receive_Cap(create);
    Invocation_Record publish;
    System_Calls::Initialize_Send(publish, System_Calls::Get_Interface_Cap(1, 11));
    System_Calls::Send_Cap(publish, endpoint);
    System_Calls::Invoke_Capability(publish);
    System_Calls::Client::Send_String(console, "server: serving greetings");
    // The start call is answered only after the endpoint is published, so whoever waits for this
    // reply can count on that step having been taken. Word 0 reports success.
    System_Calls::Server::Send_Reply(start.Reply_Cap, {0});

    for (;;) {
        Invocation_Record call;
        System_Calls::Initialize_Receive(call, receive);
        System_Calls::Receive_Words(call, 2);
        System_Calls::Receive_Buffer(call);
        System_Calls::Invoke_Capability(call);
        // Copying at most 63 bytes into a zeroed array leaves a terminating zero; a longer name is
        // cut.
        char name[64] = {};
        System_Calls::Copy_Text(call, 0, {name, sizeof name - 1});
        // The client sends its whole 64-byte buffer, zeros included. Measuring up to the first
        // zero gives 6 for "client", so the greeting carries no padding.
        const std::size_t length = strnlen(name, sizeof name);
        const auto sum = System_Calls::Get_Word_32(call, 0) + System_Calls::Get_Word_32(call, 1);
        Invocation_Record reply;
        // Each reply goes to the cap that came with its own call, and the next call is received
        // only after this reply is sent.
        System_Calls::Initialize_Reply(reply, call.Reply_Cap);
        System_Calls::Send_Word(reply, sum);
        System_Calls::Send_Text(reply, "hello, " + std::string(name, length));
        System_Calls::Invoke_Capability(reply);
    }
}
