// A boot module's start, caps and console.
#include "platform/servers/boot_module/boot_module.hpp"

#include <cstdlib>
#include <string>

#include "library/interfaces/streams/writer_client.hpp"
#include "library/kernel/system_calls.hpp"

namespace Vorn::Platform::Boot_Module {

namespace {

namespace SC = Vorn::System_Calls;

// Static because Start hands its address to the system-call layer, which goes on using it after
// Start has returned.
alignas(16) std::uint8_t buffer[Buffer_Size];

} // namespace

void Start() {
    SC::Use_Capabilities(Create_Endpoint_Cap, 0, 0, 0);
    SC::Use_Buffer(buffer, sizeof buffer);
}

bool Publish(std::uint64_t endpoint_id) {
    Invocation::Invocation_Record record;
    SC::Initialize_Send(record, Create_Endpoint_Cap);
    SC::Send_Word_64(record, endpoint_id);
    SC::Invoke_Capability(record);
    return !Invocation::Failed(record);
}

Cap Given_Cap(Word position) {
    Invocation::Invocation_Record record;
    SC::Initialize_Send(record, Cap_Set_Get);
    SC::Send_Word(record, position);
    SC::Receive_Caps(record, 1);
    SC::Invoke_Capability(record);
    // A refused call and a reply without a cap both come out as 0, the value Console and Exit take
    // to mean that there is none.
    if (Invocation::Failed(record) || Invocation::Sent_Cap_Count(record) == 0)
        return 0;
    return record.Caps[0];
}

std::vector<Cap> Start_With_Caps(int count) {
    Start();
    std::vector<Cap> caps;
    // Positions count from 1, so position 1 lands in caps[0]. A missing cap is kept as 0 rather
    // than skipped, which leaves the later ones at their expected index.
    for (int k = 1; k <= count; ++k)
        caps.push_back(Given_Cap(static_cast<Word>(k)));
    return caps;
}

struct Console::Writer {
    Interfaces::Streams::Writer::Client::Writer_Client Client;
    explicit Writer(Cap cap) : Client(cap) {}
};

Console::Console(Cap writer) {
    if (writer != 0)
        writer_ = std::make_unique<Writer>(writer);
}

Console::~Console() = default;

void Console::Put_Line(std::string_view text) {
    if (writer_ == nullptr)
        return;
    // Long text is cut to 4000 bytes before the line feed goes on, so at most 4001 bytes are
    // written and the line still ends.
    std::string line(text.substr(0, 4000));
    line += '\n';
    try {
        writer_->Client.Write(
            std::span(reinterpret_cast<const std::uint8_t*>(line.data()), line.size()));
    } catch (const std::exception&) {
        // The console is the only place to tell; nothing is lost but the line.
    }
}

void Make_Printable(std::span<char> text) {
    for (char& c : text) {
        const auto b = static_cast<unsigned char>(c);
        // A line feed (10) becomes '?' as well, so outside text cannot start a line of its own;
        // '~' (126) is the highest byte kept.
        if (b < 32 || b > 126)
            c = '?';
    }
}

void Exit(Cap exit_cap) {
    if (exit_cap != 0) {
        Invocation::Invocation_Record record;
        SC::Initialize_Send(record, exit_cap);
        SC::Invoke_Capability(record);
    }
    // Reached without an exit cap, and also if the invocation above returns; the process then ends
    // with status 0.
    std::exit(0);
}

} // namespace Vorn::Platform::Boot_Module
