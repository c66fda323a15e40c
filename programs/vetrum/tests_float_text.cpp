#include "programs/vetrum/tests_float_text.hpp"

#include "programs/vetrum/tests_output.hpp"

namespace Vorn::Tests::Float_Text {

bool Float_Text_Test() {
    Output::Put("Float text test");
    return Output::Not_Built();
}

} // namespace Vorn::Tests::Float_Text
