// Tests.Unsaved_Memory: not built yet; each test skips without the roles it needs, else fails.
#include "programs/vetrum/tests_unsaved_memory.hpp"

#include "programs/vetrum/tests_output.hpp"

namespace Vorn::Tests::Unsaved_Memory {

bool Unsaved_Memory_Test() {
    Output::Put("Unsaved memory test");
    return Output::Not_Built();
}

bool Unsaved_Stack_Test() {
    Output::Put("Unsaved stack test");
    return Output::Not_Built();
}

} // namespace Vorn::Tests::Unsaved_Memory
