// Quellin's program: the generated main binds the launch call, Run holds the set, Serve serves.
#include "programs/quellin/quellin_main.hpp"

#include "programs/quellin/cap_set_holder.hpp"

namespace Vorn::Core::Quellin {

void Run(Interfaces::Commands::Lookup::Client::Lookup_Client& find_command,
         Interfaces::Caps::Bank_Constructor::Client::Bank_Constructor_Client& cap_set_service) {
    Cap_Set_Holder::Hold(find_command.Get_Interface(), cap_set_service.Get_Interface());
}

void Serve() {
    Cap_Set_Holder::Serve();
}

} // namespace Vorn::Core::Quellin
