// The test servers' shared frame: launch reception, the call log and the harness endpoint.
#include "testing/harness/test_server.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "library/kernel/system_calls.hpp"
#include "testing/harness/call_log.hpp"

namespace Vorn::Testing::Harness {

namespace {

namespace SC = System_Calls;
using Invocation::Invocation_Flag;
using Invocation::Invocation_Record;

// Carries a test server from its launch call to its receive loop and lets the client inspect it.
// Start_Test_Server must come first; it takes the launch call but keeps its reply cap, the test
// then offers its objects, and Serve sends the delayed reply and starts the loop. From then on a
// receive hook copies calls into the log, and the harness endpoint hands out that log and the
// offered caps.
alignas(16) std::array<std::uint8_t, SC::Invoke_Buffer_Size> invoke_buffer;
// Held from Start_Test_Server until Serve, so the host gets no harness cap before the objects are
// offered.
Cap launch_reply = 0;
std::vector<Cap> objects;
std::deque<Logged_Call> log;

void Log_Call(Invocation_Record& record) {
    // Harness calls stay out of the log, so fetching it or an object cap does not disturb what a
    // case counts.
    if (record.Endpoint() == Harness_Endpoint)
        return;
    Logged_Call call;
    call.Endpoint = record.Endpoint();
    call.Identifier = record.Identifier;
    call.Word_Count = Invocation::Sent_Word_Count(record);
    for (int i = 0; i < call.Word_Count; ++i)
        call.Words[i] = Invocation::Sent_Word(record, i);
    call.Cap_Count = Invocation::Sent_Cap_Count(record);
    for (int i = 0; i < call.Cap_Count; ++i)
        call.Cap_Present[i] = Invocation::Sent_Cap(record, i) != 0;
    call.Has_Buffer = Invocation::Has_Flag(record, Invocation_Flag::SEND_BUFFER);
    call.Writable = Invocation::Has_Flag(record, Invocation_Flag::WRITABLE_BUFFER);
    call.Has_Reply_Cap = record.Reply_Cap != 0;
    if (call.Has_Buffer) {
        // The full length is logged even when fewer bytes are kept: at most Logged_Bytes are
        // copied, and none when the address is 0.
        call.Buffer_Length = record.Buffer_Length;
        const std::size_t kept = std::min<std::size_t>(record.Buffer_Length, Logged_Bytes);
        if (kept != 0 && record.Buffer_Address != 0)
            std::memcpy(call.Buffer.data(),
                        reinterpret_cast<const void*>(std::uintptr_t{record.Buffer_Address}), kept);
    }
    log.push_back(call);
    // When the log is full the oldest calls are dropped first.
    while (log.size() > Log_Capacity)
        log.pop_front();
}

void Serve_Harness(Invocation_Record& record) {
    const auto request = static_cast<Harness_Request>(SC::Get_Word_32(record, 0));
    // The request words are read before Initialize_Reply, because the reply is built in the same
    // record.
    const Word first = SC::Get_Word_32(record, 1);
    const Cap reply = record.Reply_Cap;
    SC::Initialize_Reply(record, reply);
    switch (request) {
    case Harness_Request::TAKE_LOG: {
        std::array<std::uint8_t, SC::Invoke_Buffer_Size> bytes{};
        const std::vector<Logged_Call> calls(log.begin(), log.end());
        // Cleared once copied, so a call is reported a single time.
        log.clear();
        const std::size_t length = Encode_Log(calls, bytes);
        SC::Send_Storage_Array(record, std::span<const std::uint8_t>(bytes.data(), length), false);
        return;
    }
    case Harness_Request::OBJECT_CAPS:
        // One reply carries at most four caps: with 7 objects and first 2, objects 2 to 5 are
        // sent, and with first 7 none.
        for (std::size_t i = first; i < objects.size() && i < first + 4u; ++i)
            SC::Send_Cap(record, objects[i]);
        return;
    case Harness_Request::OBJECT_COUNT:
        SC::Send_Word(record, static_cast<Word>(objects.size()));
        return;
    }
    // Reached only for a request value that no case handles, since each case returns.
    SC::Send_Error(record, Invocation::Error_Kind::INVALID_OPERATION);
}

} // namespace

void Start_Test_Server(Server::Server_Context& context) {
    SC::Use_Buffer(invoke_buffer.data(), invoke_buffer.size());
    Invocation_Record launch;
    // Endpoint 2 is the launch endpoint, the one the client receives on too.
    SC::Initialize_Receive(launch, 2);
    SC::Receive_Words(launch, Invocation::Max_Words);
    SC::Receive_Caps(launch, Invocation::Max_Caps);
    SC::Invoke_Capability(launch);
    // The host sends the create-endpoint cap first and the create-signal cap second. Serve needs
    // them set to create the harness endpoint.
    SC::Use_Capabilities(Invocation::Sent_Cap(launch, 0), 0, 0, Invocation::Sent_Cap(launch, 1));
    launch_reply = launch.Reply_Cap;
    Server::Set_Receive_Hook(context, Log_Call);
    Server::Register_Handler(context, Harness_Endpoint, Serve_Harness);
}

void Offer(Cap cap) {
    // Objects are only ever appended, so a number once given keeps naming the same cap.
    objects.push_back(cap);
}

void Serve(Server::Server_Context& context) {
    Invocation_Record reply;
    SC::Initialize_Reply(reply, launch_reply);
    SC::Send_Cap(reply, Server::Create_Endpoint(Harness_Endpoint, 1));
    SC::Invoke_Capability(reply);
    Server::Start_Server(context);
}

} // namespace Vorn::Testing::Harness
