// The program "kettrel": the display server. The generated main has declared Previous and
// Saved first and listed the launch call's caps under their short names, which the server
// takes (with those of the version it replaces).
#include "platform/servers/kettrel/kettrel_main.hpp"

#include "platform/servers/kettrel/kettrel_server.hpp"

namespace Vorn::Platform::Kettrel {

namespace {

namespace Launch = Command_Line::Launch;

constexpr int Previous_Slot = 5;
constexpr int Saved_Slot = 6;

} // namespace

void Run(Interfaces::Caps::Constructor::Client::Constructor_Client&,
         Interfaces::Caps::Bank_Constructor::Client::Bank_Constructor_Client&,
         Interfaces::Screens::Surface::Client::Surface_Client&, unsigned int Root_Selector,
         Interfaces::Common::Tree::Client::Tree_Client&, Invocation::Cap& Display,
         Invocation::Cap& Display_Lock, Invocation::Cap& Control,
         Interfaces::Processes::Replaceable::Client::Replaceable_Client&,
         Interfaces::Streams::Reader::Client::Reader_Client&) {
    const Launch::Launch_Call& call = Program_Launch_Call();
    const Vorn::Kettrel::Server::Launched launched = Vorn::Kettrel::Server::Launch(
        Launch::Cap_Of(call, Previous_Slot), Launch::Cap_Of(call, Saved_Slot), Root_Selector);
    Display = launched.Display;
    Display_Lock = launched.Display_Lock;
    Control = launched.Control;
}

void Serve() {
    Vorn::Kettrel::Server::Serve();
}

} // namespace Vorn::Platform::Kettrel
