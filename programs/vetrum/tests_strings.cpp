#include "programs/vetrum/tests_strings.hpp"

#include "programs/vetrum/tests_output.hpp"

namespace Vorn::Tests::Strings {

bool String_Test() {
    Output::Put("String test");
    return Output::Not_Built();
}

} // namespace Vorn::Tests::Strings
