// The launch call of the auth server (see auth_client.hpp).
#include "library/interfaces/core/auth_client.hpp"

#include "library/launch/command_line_launch_client.hpp"

namespace Vorn::Core::Auth_Client {

namespace L = Command_Line::Launch_Client;

// Fills one request input by input in manifest order, sends it, and then picks the three result
// caps by number. A null previous or saved leaves no line in the manifest, while a null cap among
// the first five is still sent with its line.
Results Launch(Cap launch_cap, Cap create_endpoint, Cap find_command, Cap cap_set_service,
               Cap clock, Cap kinds, Cap previous, Cap saved) {
    L::Launch_Request request;
    L::Start(request, launch_cap);
    L::Add_Cap(request, "Caps.Create_Endpoint", create_endpoint);
    L::Add_Cap(request, "Commands.Find_Command", find_command);
    L::Add_Cap(request, "Caps.Cap_Set_Service", cap_set_service);
    L::Add_Cap(request, "Time.Clock_Service", clock);
    L::Add_Cap(request, "Kinds", kinds);
    L::Add_Optional_Cap(request, "Previous", previous);
    L::Add_Optional_Cap(request, "Saved", saved);
    L::Launch(request);
    // The results are read out of the same request, so this has to follow Launch.
    return {L::Result_Cap(request, 0), L::Result_Cap(request, 1), L::Result_Cap(request, 2)};
}

} // namespace Vorn::Core::Auth_Client
