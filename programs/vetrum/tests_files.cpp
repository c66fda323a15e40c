// Tests.Files: not built yet; each test skips without the roles it needs, else fails.
#include "programs/vetrum/tests_files.hpp"

#include "programs/vetrum/tests_output.hpp"

namespace Vorn::Tests::Files {

bool File_Test() {
    Output::Put("File test");
    return Output::Not_Built();
}

bool Writer_Test() {
    Output::Put("Writer test");
    return Output::Not_Built();
}

bool Untouched_Buffer_Test() {
    Output::Put("Untouched buffer test");
    return Output::Not_Built();
}

bool Cap_Stream_Test() {
    Output::Put("Cap stream test");
    return Output::Not_Built();
}

} // namespace Vorn::Tests::Files
