// Tests.Directories: not built yet; each test skips without the roles it needs, else fails.
#include "programs/vetrum/tests_directories.hpp"

#include "programs/vetrum/tests_output.hpp"

namespace Vorn::Tests::Directories {

bool Directory_Test() {
    Output::Put("Directory test");
    return Output::Not_Built();
}

bool Null_Directory_Test() {
    Output::Put("Null directory test");
    return Output::Not_Built();
}

bool Version_Test() {
    Output::Put("Version test");
    return Output::Not_Built();
}

} // namespace Vorn::Tests::Directories
