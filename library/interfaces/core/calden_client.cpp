// The launch call of Calden, the replaceable test server (see calden_client.hpp).
#include "library/interfaces/core/calden_client.hpp"

#include "library/launch/command_line_launch_client.hpp"

namespace Vorn::Core::Calden_Client {

namespace L = Command_Line::Launch_Client;

// The parameters and the request differ in order: name stands before target here but is added
// after the caps. Swapping the Add calls would change the manifest the new process receives.
Results Launch(Cap launch_cap, Cap create_endpoint, Cap cap_set_service, std::string_view name,
               Cap target, Cap previous, Cap saved) {
    L::Launch_Request request;
    L::Start(request, launch_cap);
    L::Add_Cap(request, "Caps.Create_Endpoint", create_endpoint);
    L::Add_Cap(request, "Caps.Cap_Set_Service", cap_set_service);
    L::Add_Cap(request, "Target", target);
    // With previous null and saved given, the Saved line follows Target directly.
    L::Add_Optional_Cap(request, "Previous", previous);
    L::Add_Optional_Cap(request, "Saved", saved);
    L::Add_String(request, "Name", name);
    L::Launch(request);
    // The position in this list decides the field, with number 3 going to Held.
    return {L::Result_Cap(request, 0), L::Result_Cap(request, 1), L::Result_Cap(request, 2),
            L::Result_Cap(request, 3)};
}

} // namespace Vorn::Core::Calden_Client
