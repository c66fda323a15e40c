// The command registry: commands (Processes.Launch caps, programs of exec's) kept by name, found
// by the find cap and by the commands cap that is handed to programs (Commands.Registry says
// what each call does). Names are 1 to 64 bytes, compared without regard to the case of ASCII
// letters: the install list keeps "Fennow" and "Calden", which the self tests find as "fennow"
// and "calden".
//
// It is started from its image by init, with its process object as cap 1 and then: the
// create-endpoint cap its request list asks for, console 1, the process builder's Launch_Image,
// a program region and the bank. It publishes itself (Commands.Registry).
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "library/interfaces/commands/lookup_server.hpp"
#include "library/interfaces/commands/registry_server.hpp"
#include "library/kernel/invocation.hpp"
#include "library/server/server.hpp"

namespace Vorn::Platform::Command_Registry {

using Invocation::Cap;

namespace Caps {
constexpr Cap Create_Endpoint = 2;
} // namespace Caps

constexpr std::size_t Max_Name = 64;
constexpr std::size_t Max_Commands = 1024;

namespace Launch_Client = Interfaces::Processes::Launch::Client;

class Registry;

// Orders names as their ASCII letters' lower case does, so that names differing only in case
// are one name.
struct Name_Order {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
};

// The commands cap: a Commands.Lookup over the registry that only finds.
class Finder final : public Interfaces::Commands::Lookup::Server::Lookup_Interface {
  public:
    Finder(Server::Server_Context& context, Registry& registry)
        : context_(context), registry_(registry) {}
    Cap Lookup_Cap() override;
    Launch_Client::Launch_Client Find(std::string_view name) override;

  private:
    Server::Server_Context& context_;
    Registry& registry_;
};

class Registry final : public Interfaces::Commands::Registry::Server::Registry_Interface {
  public:
    explicit Registry(Server::Server_Context& context)
        : context_(context), finder_(context, *this) {}
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    Finder& Commands_Finder() { return finder_; }

    Cap Lookup_Cap() override;
    Cap Registry_Cap() override;
    // The command kept under the name; refused (no cap) for a name not kept.
    Launch_Client::Launch_Client Find(std::string_view name) override;
    // Keeps the command under the name, in place of one kept before (which is let go).
    void Add(std::string_view name, Cap command) override;
    void Remove(std::string_view name) override;
    Interfaces::Commands::Lookup::Client::Lookup_Client Commands() override;

  private:
    Server::Server_Context& context_;
    Finder finder_;
    std::map<std::string, Cap, Name_Order> commands_;
};

// Attaches the registry and its finder, declares its interface id and publishes it.
void Serve_Registry(Server::Server_Context& context, Registry& registry);

} // namespace Vorn::Platform::Command_Registry
