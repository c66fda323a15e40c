// Tests.Launch_Names: the launch names test, of how a launched program binds the named items of
// its launch call: names match without regard to case, in any order, undeclared names are
// ignored, a name given twice and a missing required argument are refused with their messages.
#pragma once

namespace Vorn::Tests::Launch_Names {

bool Launch_Names_Test(); // "Launch names test"

} // namespace Vorn::Tests::Launch_Names
