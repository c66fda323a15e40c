// Sorvane's program: the generated main binds the launch call, Run holds the caps, Serve serves.
#include "programs/sorvane/sorvane_main.hpp"

#include "programs/sorvane/derived_holder.hpp"

namespace Vorn::Core::Sorvane {

void Run(Interfaces::Commands::Lookup::Client::Lookup_Client& parent,
         Interfaces::Commands::Lookup::Client::Lookup_Client& child) {
    Derived_Holder::Hold(parent.Get_Interface(), child.Get_Interface());
}

void Serve() {
    Derived_Holder::Serve();
}

} // namespace Vorn::Core::Sorvane
