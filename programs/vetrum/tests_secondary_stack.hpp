// Tests.Secondary_Stack: results whose size is settled at run time, built one after another in
// an arena that is released to its start between passes, as a second stack is released to a mark.
#pragma once

namespace Vorn::Tests::Secondary_Stack {

bool Secondary_Stack_Test(); // "Secondary stack test"

} // namespace Vorn::Tests::Secondary_Stack
