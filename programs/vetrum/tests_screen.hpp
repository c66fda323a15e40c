// Tests.Screen: the screen and test surface tests.
// Each test writes its printed name first; those not built yet then fail.
#pragma once

namespace Vorn::Tests::Screen {

bool Screen_Test();       // "Screen test"
bool Test_Surface_Test(); // "Test surface test"

} // namespace Vorn::Tests::Screen
