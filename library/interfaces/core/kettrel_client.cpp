// The launch call of Kettrel, the display server (see kettrel_client.hpp).
#include "library/interfaces/core/kettrel_client.hpp"

#include "library/kernel/errors.hpp"
#include "library/launch/command_line_launch_client.hpp"

namespace Vorn::Core::Kettrel_Client {

namespace L = Command_Line::Launch_Client;

Results Launch(Cap launch_cap, Cap create_endpoint, Cap create_signal, Cap cap_set_service,
               Cap root, int root_selector, Cap settings, Cap previous, Cap saved) {
    // Checked before the request is even built, so a refused call sends nothing and the same
    // process can still take a later launch. Zero passes.
    if (root_selector < 0)
        throw Range_Error("Kettrel_Client.Launch: Root'Selector is negative");
    L::Launch_Request request;
    L::Start(request, launch_cap);
    L::Add_Cap(request, "Caps.Create_Endpoint", create_endpoint);
    L::Add_Cap(request, "Caps.Create_Signal", create_signal);
    L::Add_Cap(request, "Caps.Cap_Set_Service", cap_set_service);
    L::Add_Cap(request, "Root", root);
    // The selector travels as a word, not as a cap, though its manifest line stands between Root
    // and Settings. A selector of 7 adds the line "w Root'Selector" and the word 7, and leaves the
    // count of caps unchanged.
    L::Add_Natural(request, "Root'Selector", root_selector);
    L::Add_Cap(request, "Settings", settings);
    L::Add_Optional_Cap(request, "Previous", previous);
    L::Add_Optional_Cap(request, "Saved", saved);
    L::Launch(request);
    return {L::Result_Cap(request, 0), L::Result_Cap(request, 1), L::Result_Cap(request, 2)};
}

} // namespace Vorn::Core::Kettrel_Client
