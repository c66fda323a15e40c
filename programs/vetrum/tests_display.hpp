// Tests.Display: the display and background tests.
// Each test writes its printed name first; those not built yet then fail.
#pragma once

namespace Vorn::Tests::Display {

bool Display_Test();    // "Display test"
bool Background_Test(); // "Background test"

} // namespace Vorn::Tests::Display
