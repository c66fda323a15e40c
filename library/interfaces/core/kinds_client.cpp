// The launch call of the kinds server (see kinds_client.hpp).
#include "library/interfaces/core/kinds_client.hpp"

#include "library/launch/command_line_launch_client.hpp"

namespace Vorn::Core::Kinds_Client {

namespace L = Command_Line::Launch_Client;

// Two caps are sent whatever their value, and two only when they are not null. With previous 0 and
// saved given, the manifest reads Caps.Create_Endpoint, Caps.Cap_Set_Service, Saved, and three
// caps go.
Results Launch(Cap launch_cap, Cap create_endpoint, Cap cap_set_service, Cap previous, Cap saved) {
    L::Launch_Request request;
    L::Start(request, launch_cap);
    L::Add_Cap(request, "Caps.Create_Endpoint", create_endpoint);
    L::Add_Cap(request, "Caps.Cap_Set_Service", cap_set_service);
    L::Add_Optional_Cap(request, "Previous", previous);
    L::Add_Optional_Cap(request, "Saved", saved);
    L::Launch(request);
    return {L::Result_Cap(request, 0), L::Result_Cap(request, 1)};
}

} // namespace Vorn::Core::Kinds_Client
