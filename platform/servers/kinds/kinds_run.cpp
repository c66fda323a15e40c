// The program's side of the kinds server: the generated main binds the launch call, Run makes
// the registry, and once the launcher has it, Serve answers calls until the process ends.
#include "platform/servers/kinds/kinds_main.hpp"

#include "library/interfaces/files/kind_registry_server.hpp"
#include "library/server/server.hpp"
#include "platform/servers/kinds/kinds.hpp"

namespace Vorn::Platform::Kinds {

namespace {

Vorn::Server::Server_Context context;
Registry registry(context);

} // namespace

void Run(Invocation::Cap& registry_cap, Invocation::Cap& table_cap) {
    registry.Start();
    registry_cap = Interfaces::Files::Kind_Registry::Server::Interface_Cap_Of(context, registry);
    table_cap = registry.Kind_Table_Cap();
}

void Serve() {
    Vorn::Server::Start_Server(context);
}

} // namespace Vorn::Platform::Kinds
