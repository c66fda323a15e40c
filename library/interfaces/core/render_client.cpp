// The launch call of the render server (see render_client.hpp).
#include "library/interfaces/core/render_client.hpp"

#include "library/launch/command_line_launch_client.hpp"

namespace Vorn::Core::Render_Client {

namespace L = Command_Line::Launch_Client;

Results Launch(Cap launch_cap, Cap create_endpoint, Cap standard_output, bool canonical) {
    L::Launch_Request request;
    L::Start(request, launch_cap);
    L::Add_Cap(request, "Caps.Create_Endpoint", create_endpoint);
    L::Add_Cap(request, "Streams.Standard_Output", standard_output);
    // The flag is sent for both values: true goes as the word 1 and false as the word 0, each with
    // the line "w Canonical". The new process therefore need not tell false from absent.
    L::Add_Boolean(request, "Canonical", canonical);
    L::Launch(request);
    return {L::Result_Cap(request, 0)};
}

} // namespace Vorn::Core::Render_Client
