// The command registry's commands and its finder.
#include "platform/servers/command_registry/command_registry.hpp"

#include <algorithm>
#include <stdexcept>

#include "library/interfaces/commands/lookup_client.hpp"
#include "library/interfaces/commands/registry.hpp"
#include "library/interfaces/processes/launch_client.hpp"
#include "library/kernel/system_calls.hpp"

namespace Vorn::Platform::Command_Registry {

namespace {

namespace SC = System_Calls;
namespace Lookup_I = Interfaces::Commands::Lookup;
namespace Registry_I = Interfaces::Commands::Registry;

// Only Add takes a cap.
void Drop_Unused_Caps(Invocation::Invocation_Record& record) {
    // The number is how many sent caps stay with the record: one for Add, none for other calls.
    Server::Drop_Sent_Caps(record, record.Endpoint() == Registry_I::Add_Endpoint ? 1 : 0);
}

// Only Add needs this: a name of 65 bytes is never kept, so Find and Remove simply miss it.
void Check_Name(std::string_view name) {
    if (name.empty() || name.size() > Max_Name)
        throw std::invalid_argument("command: a command's name is 1 to 64 bytes");
}

} // namespace

// Both sides are lowered, so neither of "Fennow" and "fennow" is less than the other and the map
// takes them as one key. Other bytes compare unchanged, whatever the locale.
bool Name_Order::operator()(std::string_view a, std::string_view b) const {
    const auto lower = [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [&](char x, char y) { return lower(x) < lower(y); });
}

Cap Finder::Lookup_Cap() {
    return Lookup_I::Server::Cap_Of(context_, *this, Lookup_I::Lookup_Interface);
}

// Asks the registry each time and keeps no table of its own, so later adds and removals show at
// once.
Launch_Client::Launch_Client Finder::Find(std::string_view name) {
    return registry_.Find(name);
}

Cap Registry::Lookup_Cap() {
    return Registry_I::Server::Cap_Of(context_, *this, Lookup_I::Lookup_Interface);
}

Cap Registry::Registry_Cap() {
    return Registry_I::Server::Cap_Of(context_, *this, Registry_I::Registry_Interface);
}

Launch_Client::Launch_Client Registry::Find(std::string_view name) {
    const auto found = commands_.find(name);
    // The name's length is not checked in Find, so the error text cuts it to 64 bytes.
    if (found == commands_.end())
        throw std::out_of_range("command: no command " + std::string(name.substr(0, Max_Name)));
    // The reply copies the cap; the registry keeps its own.
    return Launch_Client::Launch_Client::To_Client(found->second);
}

// Takes over the cap: on success the map holds it, and on any exception it is deleted, even when
// emplace runs out of memory.
void Registry::Add(std::string_view name, Cap command) {
    try {
        Check_Name(name);
        if (command == 0)
            throw std::invalid_argument("command: no command to keep");
        const auto found = commands_.find(name);
        // Replacing comes before the room check, so it works with 1024 commands kept. The key
        // keeps its first spelling: "fennow" added over "Fennow" leaves "Fennow".
        if (found != commands_.end()) {
            SC::Delete_Cap(found->second);
            found->second = command;
            return;
        }
        if (commands_.size() >= Max_Commands)
            throw std::length_error("command: no room for another command");
        commands_.emplace(std::string(name), command);
    } catch (...) {
        SC::Delete_Cap(command);
        throw;
    }
}

void Registry::Remove(std::string_view name) {
    const auto found = commands_.find(name);
    if (found == commands_.end())
        throw std::out_of_range("command: no command " + std::string(name.substr(0, Max_Name)));
    // Erasing the entry only forgets the number, so the cap is deleted first, while found still
    // points at it.
    SC::Delete_Cap(found->second);
    commands_.erase(found);
}

// Hands out the finder's cap, not the registry's, so that its holder is offered Find but not Add
// or Remove.
Lookup_I::Client::Lookup_Client Registry::Commands() {
    return Lookup_I::Client::Lookup_Client::To_Client(finder_.Lookup_Cap());
}

// The handlers and the hook are in place before the interface is declared and published.
void Serve_Registry(Server::Server_Context& context, Registry& registry) {
    Registry_I::Server::Attach(context, registry);
    Lookup_I::Server::Attach(context, registry.Commands_Finder());
    Server::Set_Receive_Hook(context, Drop_Unused_Caps);
    // Declared, so that a process cap fetches it by id; published, for the process's control.
    Invocation::Invocation_Record record;
    SC::Initialize_Send(record, Caps::Create_Endpoint);
    SC::Send_Word_64(record, Registry_I::Registry_Interface);
    SC::Invoke_Capability(record);
    Server::Publish_Interface(registry.Registry_Cap());
}

} // namespace Vorn::Platform::Command_Registry
