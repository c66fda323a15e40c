// Vorn.Core.Durnis: the window terminal's body. The generated main binds the roles and the
// arguments, answers the launch once Run returns and then calls Serve.
#include "library/kernel/system_calls.hpp"
#include "programs/durnis/durnis_main.hpp"
#include "programs/durnis/terminal_server.hpp"

namespace Vorn::Core::Durnis {

// Reduces each client to its bare cap for Terminal_Server. Nothing is caught here, so a failed
// Start_Session raises out of Run.
void Run(Interfaces::Caps::Cap::Client::Cap_Client& Create_Signal,
         Interfaces::Commands::Lookup::Client::Lookup_Client& Find_Command,
         Interfaces::Time::Clock::Client::Clock_Client& Clock_Service,
         Interfaces::Time::Timer::Client::Timer_Client& Timer_Service,
         Interfaces::Users::Rights::Client::Rights_Client& Rights_Service,
         Interfaces::Files::Fixed_Directory::Client::Fixed_Directory_Client& System_Directory,
         Interfaces::Network::Remote_Hosts::Client::Remote_Hosts_Client& Remote_Hosts_Service,
         Interfaces::Network::Status::Client::Status_Client& Status_Service,
         Interfaces::Network::Resolver::Client::Resolver_Client& Resolver_Service,
         Interfaces::Network::Http::Client::Http_Client& HTTP_Service,
         Interfaces::Processes::System_Statistics::Client::System_Statistics_Client&
             System_Statistics_Service,
         Interfaces::Processes::Observing::Client::Observing_Client& Observing_Service,
         Interfaces::Screens::Window_Opener::Client::Window_Opener_Client& Window_Service,
         Interfaces::Screens::Surface::Client::Surface_Client& Surface,
         Interfaces::Users::User::Client::User_Client& User) {
    // Comes before Start_Session, which creates the surface's signal cap through System_Calls and
    // also hands the create-signal capability on to the session.
    System_Calls::Use_Capabilities(0, 0, 0, Create_Signal.Get_Interface());
    // Fields start at 0, so a role forgotten below would reach the session as cap 0 with no error
    // from the compiler. A new role needs a field in Session_Caps, a line here and an argument in
    // the launch inside Start_Session.
    Terminal_Server::Session_Caps caps;
    caps.Find_Command = Find_Command.Get_Interface();
    caps.Clock = Clock_Service.Get_Interface();
    caps.Timer = Timer_Service.Get_Interface();
    caps.Rights = Rights_Service.Get_Interface();
    caps.System_Directory = System_Directory.Get_Interface();
    caps.Remote_Hosts = Remote_Hosts_Service.Get_Interface();
    caps.Status = Status_Service.Get_Interface();
    caps.Resolver = Resolver_Service.Get_Interface();
    caps.HTTP = HTTP_Service.Get_Interface();
    caps.System_Statistics = System_Statistics_Service.Get_Interface();
    caps.Observing = Observing_Service.Get_Interface();
    caps.Window_Service = Window_Service.Get_Interface();
    caps.User = User.Get_Interface();
    // The surface stays out of the struct because the terminal keeps it for its own screen; the
    // session is given a terminal cap instead.
    Terminal_Server::Start_Session(Surface.Get_Interface(), caps);
}

// Does not return: Terminal_Server::Serve ends in the program's exit.
void Serve() {
    Terminal_Server::Serve();
}

} // namespace Vorn::Core::Durnis
