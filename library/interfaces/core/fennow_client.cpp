// The launch call of Fennow, the null stream and null directory server (see fennow_client.hpp).
#include "library/interfaces/core/fennow_client.hpp"

#include "library/launch/command_line_launch_client.hpp"

namespace Vorn::Core::Fennow_Client {

namespace L = Command_Line::Launch_Client;

Results Launch(Cap launch_cap, Cap create_endpoint, Cap clock) {
    L::Launch_Request request;
    L::Start(request, launch_cap);
    L::Add_Cap(request, "Caps.Create_Endpoint", create_endpoint);
    L::Add_Cap(request, "Time.Clock_Service", clock);
    L::Launch(request);
    return {L::Result_Cap(request, 0), L::Result_Cap(request, 1)};
}

} // namespace Vorn::Core::Fennow_Client
