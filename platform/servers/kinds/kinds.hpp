// The kinds server of the host platform: a Files.Kind_Registry (and through it a
// Files.Kind_Table) that keeps, for each kind, the launch cap of the program that serves files
// of that kind, and hands it out.
//
// Kinds are 64-bit interface ids. Add_Kind keeps the launcher's cap and never invokes it; a kind
// that has a launcher already, a null launcher or the kind 0, which names no kind, is refused.
// Launch_For of a kind that has no launcher is refused. The registry is replaceable: a new
// version takes its kinds and launchers over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "library/interfaces/files/kind_registry_server.hpp"
#include "library/kernel/invocation.hpp"
#include "library/replacement/replacement.hpp"
#include "library/server/server.hpp"
#include "platform/servers/kinds/kinds_state.hpp"

namespace Vorn::Platform::Kinds {

using Invocation::Cap;
using Invocation::Invocation_Record;
using Vorn::Server::Server_Context;

// Kinds that may have a launcher at once.
constexpr std::size_t Max_Kinds = State::Max_Kinds;

class Registry final : public Interfaces::Files::Kind_Registry::Server::Kind_Registry_Interface {
  public:
    explicit Registry(Server_Context& context) : context_(context) {}
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    // Serves the registry in the context under the identifier (0: a new one).
    void Attach(Vorn::Server::Identifier identifier);
    // The kinds of a state, each with its launcher from the caps when they have one.
    void Take(const State::Kinds_State& state, const Replacement::Named_Caps& caps);
    State::Kinds_State Snapshot();
    void Add_Caps(Replacement::Named_Caps& caps) const;

    Cap Kind_Table_Cap() override;
    Cap Kind_Registry_Cap() override;
    Interfaces::Processes::Launch::Client::Launch_Client Launch_For(std::uint64_t kind) override;
    void Add_Kind(std::uint64_t kind,
                  Interfaces::Processes::Launch::Launch_Object& launcher) override;

    std::size_t Count() const { return launchers_.size(); }
    // Deletes the caps a call brings that its method does not take.
    static void On_Receive(Invocation_Record& record);

  private:
    std::vector<std::pair<std::uint64_t, Cap>>::iterator Find(std::uint64_t kind);

    Server_Context& context_;
    // In the order they were added; a kind whose launcher a saved state could not carry has
    // the cap 0.
    std::vector<std::pair<std::uint64_t, Cap>> launchers_;
};

// The program: its launch (fresh, taking over, or from a saved state) and its receive loop.
struct Launched {
    Cap Registry = 0;
    Cap Control = 0;
};
Launched Start_Registry(Cap previous, Cap saved);
[[noreturn]] void Serve_Registry();

} // namespace Vorn::Platform::Kinds
