// The kinds server's registry, and its launch and hand-over.
#include "platform/servers/kinds/kinds.hpp"

#include <algorithm>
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

// The kind as the error messages show it: 16 hexadecimal digits, padded with zeros, with an
// underscore after the eighth. The kind 5 reads 16#00000000_00000005#.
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

void Registry::Attach(Vorn::Server::Identifier identifier) {
    Served::Attach(context_, *this, identifier);
}

// A search from the front. The iterator holds only until launchers_ next changes, so callers use
// it at once.
std::vector<std::pair<std::uint64_t, Cap>>::iterator Registry::Find(std::uint64_t kind) {
    return std::find_if(launchers_.begin(), launchers_.end(),
                        [kind](const auto& entry) { return entry.first == kind; });
}

// Appends without looking for duplicates or the limit: it relies on Decode having refused both and
// on the registry being empty. A kind whose launcher is not among the caps stays listed with the
// cap 0.
void Registry::Take(const State::Kinds_State& state, const Replacement::Named_Caps& caps) {
    for (const std::uint64_t kind : state.Kinds)
        launchers_.emplace_back(kind, Replacement::Named_Cap(caps, State::Cap_Name(kind)));
}

// Holds only the kinds, in their order; the launchers travel apart, through Add_Caps.
State::Kinds_State Registry::Snapshot() {
    State::Kinds_State state;
    state.Registry_Id = Served::Identifier_Of(context_, *this);
    for (const auto& [kind, cap] : launchers_)
        state.Kinds.push_back(kind);
    return state;
}

// Uses the same Cap_Name that Take looks up, which is what joins each launcher to its kind again
// on the other side.
void Registry::Add_Caps(Replacement::Named_Caps& caps) const {
    for (const auto& [kind, cap] : launchers_)
        Replacement::Add_Named_Cap(caps, State::Cap_Name(kind), cap);
}

// The same object as behind Kind_Registry_Cap, but through the interface that can look kinds up
// and not add them.
Cap Registry::Kind_Table_Cap() {
    return Served::Cap_Of(context_, *this, Files::Kind_Table::Kind_Table_Interface);
}

Cap Registry::Kind_Registry_Cap() {
    return Served::Cap_Of(context_, *this, Files::Kind_Registry::Kind_Registry_Interface);
}

// Two different refusals: a kind that was never added, and one that was restored without its
// launcher and waits for Add_Kind.
Interfaces::Processes::Launch::Client::Launch_Client Registry::Launch_For(std::uint64_t kind) {
    const auto found = Find(kind);
    if (found == launchers_.end())
        throw std::out_of_range("kinds: no launcher for the kind " + Image(kind));
    if (found->second == 0)
        throw std::out_of_range("kinds: the launcher of the kind " + Image(kind) +
                                " did not come back with the saved state");
    // The reply hands out a copy; the registry keeps its own.
    return Interfaces::Processes::Launch::Client::Launch_Client::To_Client(found->second);
}

// The launcher's cap is fetched before the checks, so from here each way out must either store it
// in launchers_ or delete it.
void Registry::Add_Kind(std::uint64_t kind,
                        Interfaces::Processes::Launch::Launch_Object& launcher) {
    const Cap cap = launcher.Launch_Cap();
    // Tested before refuse is defined, as a null launcher leaves no cap to delete.
    if (cap == 0)
        throw std::invalid_argument("kinds: no launcher for the kind " + Image(kind));
    const auto refuse = [cap](const std::string& why) {
        SC::Delete_Cap(cap);
        throw std::invalid_argument(why);
    };
    if (kind == 0)
        refuse("kinds: the kind 0 names no kind");
    const auto found = Find(kind);
    if (found != launchers_.end()) {
        // A kind restored without its launcher takes one again.
        if (found->second != 0)
            refuse("kinds: the kind " + Image(kind) + " is registered already");
        // Filled in place, so the kind keeps its position and the count does not grow. This is why
        // the limit is tested only further down: a full registry of 1024 kinds can still get a
        // missing launcher back.
        found->second = cap;
        return;
    }
    if (launchers_.size() >= Max_Kinds)
        refuse("kinds: no more kinds can be kept");
    launchers_.emplace_back(kind, cap);
}

// Add_Kind takes one cap, its launcher; a cap sent with another call is deleted here, or it would
// stay with the server.
void Registry::On_Receive(Invocation_Record& record) {
    Vorn::Server::Drop_Sent_Caps(
        record, record.Endpoint() == Files::Kind_Registry::Add_Kind_Endpoint ? 1 : 0);
}

// The program -----------------------------------------------------------------------------------

namespace {

Server_Context& The_Context() {
    static Server_Context context;
    return context;
}

// Calling The_Context here makes sure that the context is built before the registry that refers to
// it, and destroyed after it.
Registry& The_Registry() {
    static Registry registry(The_Context());
    return registry;
}

// Set by Read_State and read by Start_Registry, which needs the saved identifier to attach the
// registry.
State::Kinds_State state_read;
bool state_was_read = false;

void Receive_Hook(Invocation_Record& record) {
    Replacement::Receive_Hook(record);
    Registry::On_Receive(record);
}

void Write_State(Vorn::Streams::Root_Stream& stream, Replacement::Named_Caps& caps) {
    stream.Write(State::Encode(The_Registry().Snapshot()));
    The_Registry().Add_Caps(caps);
}

// The largest state has 4 + 4 + 1024 * 8 = 8200 bytes inside its frame, far below the 64 KiB at
// which reading gives up.
void Read_State(Vorn::Streams::Root_Stream& stream, Replacement::Named_Caps& caps) {
    State::Bytes bytes;
    std::vector<std::uint8_t> piece(4096);
    for (;;) {
        const std::size_t got = stream.Read(piece);
        // A count above the piece's size would make the insert below read past the end of the
        // piece.
        if (got > piece.size() || bytes.size() > 64 * 1024)
            throw Replacement::Bad_State("kinds: the state is larger than a kinds server keeps");
        bytes.insert(bytes.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(got));
        // A short piece marks the end. A state of exactly 8192 bytes takes three reads: 4096, 4096
        // and 0.
        if (got < piece.size())
            break;
    }
    try {
        state_read = State::Decode(bytes);
    } catch (const State::State_Error& error) {
        throw Replacement::Bad_State(error.what());
    }
    state_was_read = true;
    // Reached only when the whole state has decoded, so a refused one leaves the registry empty.
    The_Registry().Take(state_read, caps);
}

} // namespace

Launched Start_Registry(Cap previous, Cap saved) {
    const Replacement::Named_Caps caps =
        Replacement::Inherit_Caps(previous, Replacement::Program_Caps());
    SC::Use_Capabilities(Replacement::Named_Cap(caps, "Create_Endpoint"), 0, 0, 0);
    Replacement::Start(previous, saved, caps, Read_State);
    // This must follow Start, during which Read_State may run. With the old identifier, caps made
    // before the hand-over still reach the registry; 0 asks for a new one.
    The_Registry().Attach(state_was_read ? state_read.Registry_Id : 0);
    Replacement::Attach(The_Context(), Write_State,
                        Replacement::Named_Cap(caps, "Cap_Set_Service"));
    Vorn::Server::Set_Receive_Hook(The_Context(), Receive_Hook);
    return {Served::Interface_Cap_Of(The_Context(), The_Registry()),
            Replacement::Replaceable_Cap()};
}

void Serve_Registry() {
    Vorn::Server::Start_Server(The_Context());
}

} // namespace Vorn::Platform::Kinds
