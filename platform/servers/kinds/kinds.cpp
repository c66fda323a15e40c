// The kinds server's registry.
#include "platform/servers/kinds/kinds.hpp"

#include <stdexcept>
#include <string>

#include "library/interfaces/files/kind_registry.hpp"
#include "library/interfaces/files/kind_table.hpp"
#include "library/interfaces/processes/launch.hpp"
#include "library/interfaces/processes/launch_client.hpp"
#include "library/kernel/system_calls.hpp"

namespace Vorn::Platform::Kinds {

namespace {

namespace SC = System_Calls;
namespace Served = Interfaces::Files::Kind_Registry::Server;
namespace Files = Interfaces::Files;

std::string Image(std::uint64_t kind) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text = "16#";
    for (int shift = 60; shift >= 0; shift -= 4) {
        text += digits[(kind >> shift) & 0xF];
        if (shift == 32)
            text += '_';
    }
    return text + "#";
}

} // namespace

void Registry::Start() {
    Served::Attach(context_, *this);
    Vorn::Server::Set_Receive_Hook(context_, Receive_Hook);
}

Cap Registry::Kind_Table_Cap() {
    return Served::Cap_Of(context_, *this, Files::Kind_Table::Kind_Table_Interface);
}

Cap Registry::Kind_Registry_Cap() {
    return Served::Cap_Of(context_, *this, Files::Kind_Registry::Kind_Registry_Interface);
}

Interfaces::Processes::Launch::Client::Launch_Client Registry::Launch_For(std::uint64_t kind) {
    const auto found = launchers_.find(kind);
    if (found == launchers_.end())
        throw std::out_of_range("kinds: no launcher for the kind " + Image(kind));
    // The reply hands out a copy; the registry keeps its own.
    return Interfaces::Processes::Launch::Client::Launch_Client::To_Client(found->second);
}

void Registry::Add_Kind(std::uint64_t kind,
                        Interfaces::Processes::Launch::Launch_Object& launcher) {
    const Cap cap = launcher.Launch_Cap();
    if (cap == 0)
        throw std::invalid_argument("kinds: no launcher for the kind " + Image(kind));
    if (kind == 0) {
        SC::Delete_Cap(cap);
        throw std::invalid_argument("kinds: the kind 0 names no kind");
    }
    const auto found = launchers_.find(kind);
    if (found != launchers_.end()) {
        SC::Delete_Cap(found->second);
        found->second = cap;
        return;
    }
    if (launchers_.size() >= Max_Kinds) {
        SC::Delete_Cap(cap);
        throw std::length_error("kinds: no more kinds can be kept");
    }
    launchers_.emplace(kind, cap);
}

void Registry::Receive_Hook(Invocation_Record& record) {
    Vorn::Server::Drop_Sent_Caps(
        record, record.Endpoint() == Files::Kind_Registry::Add_Kind_Endpoint ? 1 : 0);
}

} // namespace Vorn::Platform::Kinds
