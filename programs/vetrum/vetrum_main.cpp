// Vetrum's main procedure: it declares the roles in manifest order, receives the launch call,
// binds and opens the roles one by one, hands the create-endpoint cap to the system-call layer
// and runs the driver. Its command manifest is put into its ".vorn_command" section as written.
#include "library/interfaces/caps/bank_constructor_client.hpp"
#include "library/interfaces/caps/cap_client.hpp"
#include "library/interfaces/commands/lookup_client.hpp"
#include "library/interfaces/network/http_client.hpp"
#include "library/interfaces/network/remote_hosts_client.hpp"
#include "library/interfaces/network/resolver_client.hpp"
#include "library/interfaces/network/status_client.hpp"
#include "library/interfaces/processes/replacer_client.hpp"
#include "library/interfaces/screens/surface_client.hpp"
#include "library/interfaces/storage/bank_client.hpp"
#include "library/interfaces/time/clock_client.hpp"
#include "library/interfaces/time/timer_client.hpp"
#include "library/kernel/system_calls.hpp"
#include "library/launch/command_line.hpp"
#include "library/launch/command_line_launch.hpp"
#include "library/runtime/last_chance.hpp"
#include "programs/vetrum/vetrum.hpp"

// Turns the launch call into opened clients for the test driver. A role's position in the roles
// array is its slot number, and that number ties together its declaration, its binding and the cap
// read back from the shared launch_call. The order is fixed: declare all slots, receive, bind,
// then run. Finish is reached only when the run returns normally; a failed run leaves through the
// handler in main. The assembler block copies the manifest file into a section without the
// allocate flag, so it is part of the binary but not loaded with the program.
asm(".pushsection .vorn_command,\"\",@progbits\n"
    ".balign 32\n"
    ".incbin \"" VORN_VETRUM_MANIFEST "\"\n"
    ".popsection\n");

namespace {

namespace Launch = Vorn::Command_Line::Launch;
namespace I = Vorn::Interfaces;

// Initialized at compile time, which constinit enforces, so it is ready without any start-up
// constructor having run.
constinit Launch::Launch_Call launch_call;

// The members follow the order of slots 2 to 13. Slots 0 and 1 have no client here.
struct Role_Clients {
    I::Commands::Lookup::Client::Lookup_Client Find_Command;
    I::Time::Clock::Client::Clock_Client Clock_Service;
    I::Storage::Bank::Client::Bank_Client Storage_Service;
    I::Screens::Surface::Client::Surface_Client Screen_Service;
    I::Caps::Cap::Client::Cap_Client Create_Signal;
    I::Caps::Bank_Constructor::Client::Bank_Constructor_Client Cap_Set_Service;
    I::Processes::Replacer::Client::Replacer_Client Replace_Process;
    I::Time::Timer::Client::Timer_Client Timer_Service;
    I::Network::Remote_Hosts::Client::Remote_Hosts_Client Remote_Hosts_Service;
    I::Network::Status::Client::Status_Client Status_Service;
    I::Network::Resolver::Client::Resolver_Client Resolver_Service;
    I::Network::Http::Client::Http_Client Http_Service;
};

// Binds the role of the slot and opens its client on the slot's cap.
template <typename Client> void Bind(std::string_view role, int slot, Client& client) {
    // The role is bound to its slot first; only then is the slot's cap read for the client.
    Launch::Bind_Role(launch_call, role, slot);
    client.Initialize(Launch::Cap_Of(launch_call, slot));
}

void Program_Main() {
    // The positions are used as literal numbers further down, so inserting or moving a name means
    // changing the Bind calls and the slot 1 in Use_Capabilities too.
    constexpr std::string_view roles[] = {
        "Streams.Standard_Output",  "Caps.Create_Endpoint",         "Commands.Find_Command",
        "Time.Clock_Service",       "Storage.Storage_Service",      "Screens.Screen_Service",
        "Caps.Create_Signal",       "Caps.Cap_Set_Service",         "Processes.Replace_Process",
        "Time.Timer_Service",       "Network.Remote_Hosts_Service", "Network.Status_Service",
        "Network.Resolver_Service", "Network.HTTP_Service"};
    // Every slot is declared before the launch call is received.
    for (int slot = 0; slot < static_cast<int>(std::size(roles)); ++slot)
        Launch::Declare_Cap(roles[slot], slot, false);
    Launch::Receive_Launch_Call(launch_call);

    // Static storage keeps the clients alive after this function is left, also by an exception, so
    // references to them that were handed to the driver do not dangle.
    static Role_Clients clients;
    Launch::Bind_Role(launch_call, roles[0], 0);
    Launch::Bind_Role(launch_call, roles[1], 1);
    Bind(roles[2], 2, clients.Find_Command);
    Bind(roles[3], 3, clients.Clock_Service);
    Bind(roles[4], 4, clients.Storage_Service);
    Bind(roles[5], 5, clients.Screen_Service);
    Bind(roles[6], 6, clients.Create_Signal);
    Bind(roles[7], 7, clients.Cap_Set_Service);
    Bind(roles[8], 8, clients.Replace_Process);
    Bind(roles[9], 9, clients.Timer_Service);
    Bind(roles[10], 10, clients.Remote_Hosts_Service);
    Bind(roles[11], 11, clients.Status_Service);
    Bind(roles[12], 12, clients.Resolver_Service);
    Bind(roles[13], 13, clients.Http_Service);
    // The create-endpoint cap is read straight from its slot, as no client was opened for it, and
    // is handed over before the driver starts.
    Vorn::System_Calls::Use_Capabilities(Launch::Cap_Of(launch_call, 1), 0, 0, 0);
    Vorn::Command_Line::Start("Vorn.Core.Vetrum", Vorn::Command_Line::No_Items);

    Vorn::Core::Vetrum::Run(clients.Find_Command, clients.Clock_Service, clients.Storage_Service,
                            clients.Screen_Service, clients.Create_Signal, clients.Cap_Set_Service,
                            clients.Replace_Process, clients.Timer_Service,
                            clients.Remote_Hosts_Service, clients.Status_Service,
                            clients.Resolver_Service, clients.Http_Service);
    // Reached only when all tests passed, since Run throws otherwise.
    Launch::Finish(launch_call);
}

} // namespace

int main() {
    try {
        Program_Main();
    } catch (...) {
        // An exception leaving main would end in std::terminate, so everything is caught here, and
        // the call is made while the exception is still the current one.
        Vorn::Last_Chance::Unhandled();
    }
    Vorn::System_Calls::exit(0);
}
