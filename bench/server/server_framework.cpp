// The benchmark's framework server: the answer of bench_ipc's server (word 0 plus one) as a
// handler served by Start_Server. Its start call brings the create-endpoint cap; it publishes
// the endpoint's cap, answers the start call and serves.
#include <array>
#include <cstdint>

#include "library/kernel/system_calls.hpp"
#include "library/kernel/system_calls_server.hpp"
#include "library/server/server.hpp"

namespace {

namespace SC = Vorn::System_Calls;
namespace Server = Vorn::Server;
using Vorn::Invocation::Invocation_Record;

constexpr Vorn::Invocation::Endpoint_Id Echo_Endpoint = 0xB3;

// As every server of the system has, an invoke buffer that calls may bring bytes into.
std::array<std::uint8_t, SC::Invoke_Buffer_Size> invoke_buffer;
Server::Server_Context context;

void Echo(Invocation_Record& record) {
    const auto word = SC::Get_Word_32(record, 0);
    SC::Initialize_Reply(record, record.Reply_Cap);
    SC::Send_Word(record, word + 1);
}

} // namespace

int main() {
    SC::Use_Buffer(invoke_buffer.data(), invoke_buffer.size());
    Invocation_Record start;
    SC::Initialize_Receive(start, 2);
    SC::Receive_Caps(start, 4);
    SC::Invoke_Capability(start);
    SC::Use_Capabilities(Vorn::Invocation::Sent_Cap(start, 0), 0, 0, 0);
    Server::Register_Handler(context, Echo_Endpoint, Echo);
    Invocation_Record publish;
    SC::Initialize_Send(publish, SC::Get_Interface_Cap(1, 11));
    SC::Send_Cap(publish, Server::Create_Endpoint(Echo_Endpoint, 1));
    SC::Invoke_Capability(publish);
    SC::Server::Send_Reply(start.Reply_Cap, {0});
    Server::Start_Server(context);
}
