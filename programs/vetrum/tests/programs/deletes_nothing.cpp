// A defect for Vetrum's reply caps test to find: deleting a cap does nothing, so the numbers
// the test frees stay taken and the caps it receives next skip them. Linked into a test-only
// Vetrum with --wrap in place of the system-call layer's Delete_Cap.
#include "library/kernel/invocation.hpp"

// The name is the one the linker's --wrap gives the wrapped function.
// NOLINTNEXTLINE(bugprone-reserved-identifier)
extern "C" void __wrap__ZN4Vorn12System_Calls10Delete_CapEj(Vorn::Invocation::Cap) {}
