// Kelvane's program: the generated main binds the launch call, Run fills the pages, Serve serves.
#include "programs/kelvane/kelvane_main.hpp"

#include "programs/kelvane/page_holder.hpp"

namespace Vorn::Core::Kelvane {

void Run() {
    Page_Holder::Hold();
}

void Serve() {
    Page_Holder::Serve();
}

} // namespace Vorn::Core::Kelvane
