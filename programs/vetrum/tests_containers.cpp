#include "programs/vetrum/tests_containers.hpp"

#include "programs/vetrum/tests_output.hpp"

namespace Vorn::Tests::Containers {

bool Container_Test() {
    Output::Put("Container test");
    return Output::Not_Built();
}

} // namespace Vorn::Tests::Containers
