// Pelmar.Display: the console on and off the display server. Off it, the console draws on the
// boot surface (cap 8). Switched on, it has started the display server in a sub-bank of its own
// bank, given it the boot surface as its root, and draws into a window surface the display
// server made for it (or, once the console lock is out, into the display server's lock surface);
// window terminals then get surfaces of their own there. A switch on that fails at any step is
// undone whole: back on cap 8, nothing of the display server left.
#pragma once

#include "library/kernel/invocation.hpp"

namespace Vorn::Pelmar::Display {

using Invocation::Cap;

// Kept for the display server's start; each replaces the cap kept before without deleting it.
void Set_Launch(Cap launcher, Cap cap_set);
void Set_Settings(Cap settings);
// Pelmar's signal 9, which the display server is told to raise when it wants a window.
void Set_Request_Signal(Cap signal);
// A console lock exists: on the display server, the console draws into its lock surface.
void Set_Locking();

bool Is_On_Display();
// A new window surface of the display server as large as the console's surface; refused with
// "the console isn't on the display server" while off it.
Cap Create_Window_Surface();
// Switches on or off; every failure is handled inside (lines on the console, trace lines).
void Toggle_Display();
// Tells the display server the console is unlocked, when it gave a display lock; a failure of
// that call is ignored.
void Unlock_Display();

} // namespace Vorn::Pelmar::Display
