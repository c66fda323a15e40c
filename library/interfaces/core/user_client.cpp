// The launch call of a user program (see user_client.hpp).
#include "library/interfaces/core/user_client.hpp"

#include "library/launch/command_line_launch_client.hpp"

namespace Vorn::Core::User_Client {

namespace L = Command_Line::Launch_Client;

Results Launch(Cap launch_cap, Cap create_endpoint, Cap cap_set_service, std::string_view name,
               Cap home, Cap bank, Cap first_process, Cap previous, Cap saved) {
    L::Launch_Request request;
    L::Start(request, launch_cap);
    L::Add_Cap(request, "Caps.Create_Endpoint", create_endpoint);
    L::Add_Cap(request, "Caps.Cap_Set_Service", cap_set_service);
    L::Add_Cap(request, "Home", home);
    L::Add_Cap(request, "Bank", bank);
    L::Add_Cap(request, "First_Process", first_process);
    L::Add_Optional_Cap(request, "Previous", previous);
    L::Add_Optional_Cap(request, "Saved", saved);
    L::Add_String(request, "Name", name);
    L::Launch(request);
    return {L::Result_Cap(request, 0), L::Result_Cap(request, 1), L::Result_Cap(request, 2)};
}

} // namespace Vorn::Core::User_Client
