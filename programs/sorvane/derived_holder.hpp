// Derived_Holder: Sorvane's two derived caps, Parent and Child (derived from Parent), and on the
// first restore the check that rescinding Parent revokes Child and leaves Parent working.
#pragma once

#include "library/kernel/invocation.hpp"

namespace Vorn::Derived_Holder {

void Hold(Invocation::Cap parent, Invocation::Cap child);
// False for a null cap; otherwise whether an interface invocation of it is answered.
bool Works(Invocation::Cap cap);
[[noreturn]] void Serve();

} // namespace Vorn::Derived_Holder
