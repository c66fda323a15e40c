// The kinds server of the host platform: a Files.Kind_Registry (and through it a
// Files.Kind_Table) that keeps, for each kind, the launch cap of the program that serves files
// of that kind, and hands it out.
//
// Kinds are 64-bit interface ids. Add_Kind keeps the launcher's cap (an earlier one of the
// same kind is deleted) and never invokes it; a null launcher or the kind 0, which names no
// kind, is refused. Launch_For of a kind that has no launcher is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

#include "library/interfaces/files/kind_registry_server.hpp"
#include "library/kernel/invocation.hpp"
#include "library/server/server.hpp"

namespace Vorn::Platform::Kinds {

using Invocation::Cap;
using Invocation::Invocation_Record;
using Vorn::Server::Server_Context;

// Kinds that may have a launcher at once.
constexpr std::size_t Max_Kinds = 1024;

class Registry final : public Interfaces::Files::Kind_Registry::Server::Kind_Registry_Interface {
  public:
    explicit Registry(Server_Context& context) : context_(context) {}
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    // Serves the registry in the context, with a receive hook that deletes the caps a call
    // brings that its method does not take.
    void Start();
    Cap Kind_Table_Cap() override;
    Cap Kind_Registry_Cap() override;
    Interfaces::Processes::Launch::Client::Launch_Client Launch_For(std::uint64_t kind) override;
    void Add_Kind(std::uint64_t kind,
                  Interfaces::Processes::Launch::Launch_Object& launcher) override;

    std::size_t Count() const { return launchers_.size(); }

  private:
    static void Receive_Hook(Invocation_Record& record);

    Server_Context& context_;
    std::map<std::uint64_t, Cap> launchers_;
};

} // namespace Vorn::Platform::Kinds
