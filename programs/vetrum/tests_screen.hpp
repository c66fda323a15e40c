// Tests.Screen: the screen test, on the screen of the Screens.Screen_Service role, and the test
// surface test, on a Glemmer of its own.
#pragma once

#include <cstdint>

#include "library/interfaces/processes/process_control.hpp"
#include "library/interfaces/screens/surface.hpp"

namespace Vorn::Tests::Screen {

bool Screen_Test();       // "Screen test"
bool Test_Surface_Test(); // "Test surface test"

// The interface the process published. A process started by Launch publishes once it runs,
// which may be after Launch has answered, so it is asked again until it has (at most a great
// many times; null then).
Invocation::Cap Published(Interfaces::Processes::Process_Control::Process_Control_Object& control);

// One 16-byte event read from the surface's event reader; true when exactly 16 bytes came and
// they are the kind and the first two words given.
bool Next_Event_Is(Interfaces::Screens::Surface::Surface_Object& surface, std::uint32_t kind,
                   std::uint32_t first, std::uint32_t second);

} // namespace Vorn::Tests::Screen
