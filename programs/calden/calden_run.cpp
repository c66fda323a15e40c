// Calden's side of its generated main: the main has declared Previous and Saved first, received
// the launch call and listed its caps under their short names with the replacement layer. Run
// fills the names the launch call left null from the version it replaces, binds the roles and
// clients, starts fresh, from that version or from a saved state, and attaches the objects
// whose caps the main answers the launcher with; Serve is the server loop. A failure before
// the answer (a refused take-over or restore) reaches the launcher as its message.
#include "programs/calden/calden_main.hpp"

#include "library/kernel/system_calls.hpp"
#include "library/replacement/replacement.hpp"
#include "programs/calden/calden_server.hpp"

namespace Vorn::Core::Calden {

namespace Launch = Command_Line::Launch;

namespace {

constexpr int Previous_Slot = 3;
constexpr int Saved_Slot = 4;

} // namespace

void Run(Interfaces::Caps::Bank_Constructor::Client::Bank_Constructor_Client& Cap_Set_Service,
         std::string_view Name, Interfaces::Held_Call::Client::Held_Call_Client& Target,
         Invocation::Cap& Served, Invocation::Cap& Control, Invocation::Cap& Saver,
         Invocation::Cap& Held, Interfaces::Processes::Replaceable::Client::Replaceable_Client&,
         Interfaces::Streams::Reader::Client::Reader_Client&) {
    const Launch::Launch_Call& call = Program_Launch_Call();
    const Invocation::Cap previous = Launch::Cap_Of(call, Previous_Slot);
    const Invocation::Cap saved = Launch::Cap_Of(call, Saved_Slot);

    const Replacement::Named_Caps caps =
        Replacement::Inherit_Caps(previous, Replacement::Program_Caps());
    Launch::Bind_Role(call, "Caps.Create_Endpoint", 0);
    Launch::Bind_Role(call, "Caps.Cap_Set_Service", 1);
    Cap_Set_Service.Initialize(Replacement::Named_Cap(caps, "Cap_Set_Service"));
    Target.Initialize(Replacement::Named_Cap(caps, "Target"));
    System_Calls::Use_Capabilities(Replacement::Named_Cap(caps, "Create_Endpoint"), 0, 0, 0);

    Replacement::Start(previous, saved, caps, Calden_Server::Read_State);

    const Calden_Server::Served_Caps served =
        Calden_Server::Attach_Objects(Name, Cap_Set_Service, Target);
    Served = served.Served;
    Control = served.Control;
    Saver = served.Saver;
    Held = served.Held;
}

void Serve() {
    Calden_Server::Start();
}

} // namespace Vorn::Core::Calden
