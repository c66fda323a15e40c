// Tests.Display: the display test (with its cursor and workspaces stages) and the background
// test, which drive the display server Kettrel on a Glemmer test surface as its root, read the
// pixels it draws out of the root's buffer and inject input through the test surface; and the
// routines they share.
#pragma once

#include <cstdint>
#include <string_view>

#include "library/interfaces/screens/surface_client.hpp"
#include "library/kernel/invocation.hpp"

namespace Vorn::Tests::Display {

using Invocation::Cap;
using Invocation::Word;
using Surface_Client = Interfaces::Screens::Surface::Client::Surface_Client;
using Pixel = std::uint32_t;

constexpr Pixel Mark_Colour = 0xABCDEF;
constexpr Pixel Second_Colour = 0x123456;

bool Display_Test();    // "Display test"
bool Background_Test(); // "Background test"

struct Kettrel_Caps {
    Cap Display = 0; // Screens.Display
    Cap Control = 0; // Processes.Replaceable, for a hand-over
};

// Kettrel started in the bank on the root; both caps null when it did not start.
Kettrel_Caps Start_Kettrel(Cap bank, Cap root, int selector, Cap settings);
// One 16-byte event read from the surface; true when it is exactly that (kind, first, second).
bool Next_Event_Is(Surface_Client& surface, Word kind, Word first, Word second);
// The colour in every pixel of x 0 .. 319, y 0 .. 199 (as far as the surface goes), damaged.
void Paint(Surface_Client& surface, Pixel colour);
// The mark colour in pixel (0, 0), damaged.
void Mark(Surface_Client& surface);
void Put_Reason(std::string_view text);
// The running Kettrel of the control cap replaced by a new version through the Replacer.
bool Hand_Over(Cap control);

} // namespace Vorn::Tests::Display
