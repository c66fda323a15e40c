// Tests.Unsaved_Memory: the unsaved memory and unsaved stack tests.
// Each test writes its printed name first; those not built yet then fail.
#pragma once

namespace Vorn::Tests::Unsaved_Memory {

bool Unsaved_Memory_Test(); // "Unsaved memory test"
bool Unsaved_Stack_Test();  // "Unsaved stack test"

} // namespace Vorn::Tests::Unsaved_Memory
