#include "programs/vetrum/tests_numerics.hpp"

#include "programs/vetrum/tests_output.hpp"

namespace Vorn::Tests::Numerics {

bool Numerics_Test() {
    Output::Put("Numerics test");
    return Output::Not_Built();
}

bool Numerics_Arrays_Test() {
    Output::Put("Numerics arrays test");
    return Output::Not_Built();
}

bool Random_Seed_Test() {
    Output::Put("Random seed test");
    return Output::Not_Built();
}

} // namespace Vorn::Tests::Numerics
