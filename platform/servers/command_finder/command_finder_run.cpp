// The program's side of the command finder: the generated main binds the launch call, Run reads
// the directory's manifests and offers the lookup, and once the launcher has it, Serve answers
// calls until the process ends.
#include "platform/servers/command_finder/command_finder_main.hpp"

#include "library/server/server.hpp"
#include "platform/servers/command_finder/command_finder.hpp"

namespace Vorn::Platform::Command_Finder {

namespace {

Vorn::Server::Server_Context context;
Finder finder(context);

} // namespace

void Run(Interfaces::Caps::Cap::Client::Cap_Client& Launcher_Maker, std::string_view Directory,
         Invocation::Cap& Lookup) {
    finder.Set_Maker(Launcher_Maker.Get_Interface());
    finder.Scan(Directory);
    Interfaces::Commands::Lookup::Server::Attach(context, finder);
    Lookup = finder.Lookup_Cap();
}

void Serve() {
    Vorn::Server::Start_Server(context);
}

} // namespace Vorn::Platform::Command_Finder
