// Tolvern's program: the generated main binds the launch call, Run fills the marker pages.
#include "programs/tolvern/tolvern_main.hpp"

#include "programs/tolvern/transient_holder.hpp"

namespace Vorn::Core::Tolvern {

void Run() {
    Transient_Holder::Hold();
}

void Serve() {
    Transient_Holder::Serve();
}

} // namespace Vorn::Core::Tolvern
