// The launch call of the pipe server (see pipe_client.hpp).
#include "library/interfaces/core/pipe_client.hpp"

#include "library/launch/command_line_launch_client.hpp"

namespace Vorn::Core::Pipe_Client {

namespace L = Command_Line::Launch_Client;

Results Launch(Cap launch_cap, Cap create_endpoint) {
    L::Launch_Request request;
    L::Start(request, launch_cap);
    L::Add_Cap(request, "Caps.Create_Endpoint", create_endpoint);
    L::Launch(request);
    return {L::Result_Cap(request, 0), L::Result_Cap(request, 1)};
}

} // namespace Vorn::Core::Pipe_Client
