// Orvel's program: the generated main binds the launch call, Run reads and runs command lines.
#include "platform/servers/orvel/orvel_main.hpp"

#include "platform/servers/orvel/orvel_shell.hpp"

namespace Vorn::Core::Orvel {

void Run(Interfaces::Commands::Lookup::Client::Lookup_Client& find_command) {
    Orvel_Shell::Run_Lines(find_command.Get_Interface());
}

} // namespace Vorn::Core::Orvel
