// Nimbrel's program: the generated main binds the launch call, Run holds the user, Serve serves.
#include "programs/nimbrel/nimbrel_main.hpp"

#include "programs/nimbrel/home_holder.hpp"

namespace Vorn::Core::Nimbrel {

void Run(Interfaces::Commands::Lookup::Client::Lookup_Client& find_command,
         Interfaces::Caps::Bank_Constructor::Client::Bank_Constructor_Client& cap_set_service,
         Invocation::Cap& user_control, Invocation::Cap& home_control) {
    const Home_Holder::Controls controls =
        Home_Holder::Hold(find_command.Get_Interface(), cap_set_service.Get_Interface());
    user_control = controls.User_Control;
    home_control = controls.Home_Control;
}

void Serve() {
    Home_Holder::Serve();
}

} // namespace Vorn::Core::Nimbrel
