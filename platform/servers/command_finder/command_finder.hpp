// The command finder: the programs of one host directory, found by the names their command
// manifests give, each answered with a Processes.Launch that the kernel's launcher maker made.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "library/interfaces/commands/lookup_server.hpp"
#include "library/kernel/invocation.hpp"
#include "library/server/server.hpp"

namespace Vorn::Platform::Command_Finder {

class Finder : public Interfaces::Commands::Lookup::Server::Lookup_Interface {
  public:
    Finder(Server::Server_Context& context) : context_(context) {}

    // Reads the manifest of every executable file of the directory; files without one, or
    // whose manifest does not read, are not commands. Returns how many commands it found.
    std::size_t Scan(std::string_view directory);
    void Set_Maker(Invocation::Cap maker) { maker_ = maker; }

    Invocation::Cap Lookup_Cap() override;
    // The command's launcher (made once, then kept); an unknown name raises.
    Interfaces::Processes::Launch::Client::Launch_Client Find(std::string_view name) override;

  private:
    struct Command {
        std::string File;     // its file name in the directory
        std::string Manifest; // the manifest's text, the launcher's metadata
        Invocation::Cap Launcher = 0;
    };

    Invocation::Cap Make_Launcher(const Command& command);

    Server::Server_Context& context_;
    Invocation::Cap maker_ = 0;
    std::map<std::string, Command, std::less<>> commands_;
};

} // namespace Vorn::Platform::Command_Finder
