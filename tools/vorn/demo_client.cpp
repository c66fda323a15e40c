// The demonstration's client: its start call brings the server's endpoint and the console.
// It calls the server once and writes what came back on the console, then answers its start
// call and exits.
#include <cstdint>
#include <cstdio>

#include "library/kernel/system_calls.hpp"
#include "library/kernel/system_calls_client.hpp"
#include "library/kernel/system_calls_server.hpp"

using namespace Vorn;
using Invocation::Invocation_Record;

namespace {
char invoke_buffer[System_Calls::Invoke_Buffer_Size];
} // namespace

int main() {
    System_Calls::Use_Buffer(invoke_buffer, sizeof invoke_buffer);
    Invocation_Record start;
    System_Calls::Initialize_Receive(start, 2);
    System_Calls::Receive_Words(start, 2);
    System_Calls::Receive_Caps(start, 4);
    System_Calls::Invoke_Capability(start);
    const Invocation::Cap server = start.Caps[0];
    const Invocation::Cap console = start.Caps[1];
    const auto a = System_Calls::Get_Word_32(start, 0);
    const auto b = System_Calls::Get_Word_32(start, 1);

    char line[200];
    std::snprintf(line, sizeof line, "client: calling the server with %u, %u and \"client\"", a, b);
    System_Calls::Client::Send_String(console, line);
    Invocation_Record call;
    System_Calls::Initialize_Send(call, server);
    System_Calls::Send_Word(call, a);
    System_Calls::Send_Word(call, b);
    // The name goes in a 64-byte buffer that the answer is written into.
    std::uint8_t name[64] = {'c', 'l', 'i', 'e', 'n', 't'};
    System_Calls::Send_Storage_Array(call, name, true);
    System_Calls::Receive_Words(call, 1);
    System_Calls::Invoke_Capability(call);
    if (Invocation::Failed(call)) {
        std::snprintf(line, sizeof line, "client: the call failed with error %u",
                      Invocation::Error_Code(call));
    } else {
        char text[64] = {};
        const std::size_t length = System_Calls::Copy_Text(call, 0, {text, sizeof text - 1});
        std::snprintf(line, sizeof line, "client: the server answered %u and \"%.*s\"",
                      System_Calls::Get_Word_32(call, 0), static_cast<int>(length), text);
    }
    System_Calls::Client::Send_String(console, line);
    System_Calls::Server::Send_Reply(start.Reply_Cap, {Invocation::Failed(call) ? 1u : 0u});
    System_Calls::exit(0);
}
