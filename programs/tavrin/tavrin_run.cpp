// Tavrin's program: the generated main binds the launch call, Run holds the file, Serve serves.
#include "programs/tavrin/tavrin_main.hpp"

#include "programs/tavrin/file_holder.hpp"

namespace Vorn::Core::Tavrin {

void Run(Interfaces::Commands::Lookup::Client::Lookup_Client& find_command,
         Interfaces::Caps::Bank_Constructor::Client::Bank_Constructor_Client& cap_set_service,
         Invocation::Cap& control) {
    control = File_Holder::Hold(find_command.Get_Interface(), cap_set_service.Get_Interface());
}

void Serve() {
    File_Holder::Serve();
}

} // namespace Vorn::Core::Tavrin
