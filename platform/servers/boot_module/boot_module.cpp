// The start of a boot module and its console lines.
#include "platform/servers/boot_module/boot_module.hpp"

#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

#include "library/interfaces/streams/writer_client.hpp"
#include "library/kernel/system_calls.hpp"

namespace Vorn::Platform::Boot_Module {

namespace {

namespace SC = System_Calls;
namespace Inv = Invocation;

std::array<std::uint8_t, SC::Invoke_Buffer_Size> invoke_buffer{};

// The cap at position k of the set (from 1), or 0.
Cap Get_Cap(Word k) {
    Inv::Invocation_Record record;
    SC::Initialize_Send(record, Cap_Set_Cap);
    SC::Send_Word(record, k);
    SC::Receive_Caps(record, 1);
    SC::Invoke_Capability(record);
    if (Inv::Failed(record) || Inv::Sent_Cap_Count(record) < 1)
        return 0;
    return record.Caps[0];
}

} // namespace

std::vector<Cap> Start(int count) {
    SC::Use_Buffer(invoke_buffer.data(), invoke_buffer.size());
    SC::Use_Capabilities(Create_Endpoint_Cap, 0, 0, 0);
    std::vector<Cap> caps;
    for (int k = 1; k <= count; ++k)
        caps.push_back(Get_Cap(static_cast<Word>(k)));
    SC::Delete_Cap(Cap_Set_Cap);
    return caps;
}

bool Publish(Inv::Endpoint_Id id) {
    // The create-endpoint cap with the id alone (two words) declares it.
    Inv::Invocation_Record record;
    SC::Initialize_Send(record, Create_Endpoint_Cap);
    SC::Send_Word_64(record, id);
    SC::Invoke_Capability(record);
    return !Inv::Failed(record);
}

void Console::Use(Cap writer) {
    if (client_)
        client_->Close();
    client_.reset();
    if (writer != 0)
        client_ = std::make_unique<Interfaces::Streams::Writer::Client::Writer_Client>(writer);
}

void Console::Say(std::string_view text) {
    try {
        // A write is at most one invoke buffer.
        while (client_ && !text.empty()) {
            const std::string_view piece = text.substr(0, SC::Invoke_Buffer_Size);
            client_->Write({reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size()});
            text.remove_prefix(piece.size());
        }
    } catch (const std::exception&) {
        Use(0);
    }
}

void Fail(std::string_view module, std::string_view what) {
    std::string line(module);
    line += ": ";
    line += what;
    line += "\n";
    [[maybe_unused]] const ssize_t written = ::write(2, line.data(), line.size());
    std::_Exit(1);
}

Word Word_Of(const Inv::Invocation_Record& record, int index) {
    return SC::Get_Word_32(record, index);
}

int Cap_Count(const Inv::Invocation_Record& record) {
    return Inv::Sent_Cap_Count(record);
}

} // namespace Vorn::Platform::Boot_Module
