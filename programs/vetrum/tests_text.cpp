// Tests.Text: not built yet; each test skips without the roles it needs, else fails.
#include "programs/vetrum/tests_text.hpp"

#include "programs/vetrum/tests_output.hpp"

namespace Vorn::Tests::Text {

bool Lines_Test() {
    Output::Put("Lines test");
    return Output::Not_Built();
}

bool Line_Edit_Test() {
    Output::Put("Line edit test");
    return Output::Not_Built();
}

} // namespace Vorn::Tests::Text
