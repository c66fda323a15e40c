// Tests.Float_Text: floating-point, fixed-point and decimal values as text and back.
#pragma once

namespace Vorn::Tests::Float_Text {

bool Float_Text_Test(); // "Float text test"

} // namespace Vorn::Tests::Float_Text
