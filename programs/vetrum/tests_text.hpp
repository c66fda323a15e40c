// Tests.Text: the lines and line edit tests.
// Each test writes its printed name first; those not built yet then fail.
#pragma once

namespace Vorn::Tests::Text {

bool Lines_Test();     // "Lines test"
bool Line_Edit_Test(); // "Line edit test"

} // namespace Vorn::Tests::Text
