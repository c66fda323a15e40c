// Tests.Text: the lines and line edit tests, of the line view a file server gives of its file
// and of the editable line view of a version of it.
#pragma once

namespace Vorn::Tests::Text {

bool Lines_Test();     // "Lines test"
bool Line_Edit_Test(); // "Line edit test"

} // namespace Vorn::Tests::Text
