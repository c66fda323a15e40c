// The program "kinds": the generated main has declared Previous and Saved first and listed the
// launch call's caps under their short names; Run launches the registry, Serve answers calls
// until the process ends.
#include "platform/servers/kinds/kinds_main.hpp"

#include "platform/servers/kinds/kinds.hpp"

namespace Vorn::Platform::Kinds {

namespace {

namespace Launch = Command_Line::Launch;

constexpr int Previous_Slot = 2;
constexpr int Saved_Slot = 3;

} // namespace

void Run(Interfaces::Caps::Bank_Constructor::Client::Bank_Constructor_Client&,
         Invocation::Cap& Registry, Invocation::Cap& Control,
         Interfaces::Processes::Replaceable::Client::Replaceable_Client&,
         Interfaces::Streams::Reader::Client::Reader_Client&) {
    const Launch::Launch_Call& call = Program_Launch_Call();
    const Launched launched =
        Start_Registry(Launch::Cap_Of(call, Previous_Slot), Launch::Cap_Of(call, Saved_Slot));
    Registry = launched.Registry;
    Control = launched.Control;
}

void Serve() {
    Serve_Registry();
}

} // namespace Vorn::Platform::Kinds
