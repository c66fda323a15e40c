#include "programs/vetrum/tests_wide_wide_text.hpp"

#include "programs/vetrum/tests_output.hpp"

namespace Vorn::Tests::Wide_Wide_Text {

bool Wide_Wide_Text_Test() {
    Output::Put("Wide_Wide text test");
    return Output::Not_Built();
}

} // namespace Vorn::Tests::Wide_Wide_Text
