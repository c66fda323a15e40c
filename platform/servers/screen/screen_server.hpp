// Vorn.Screen_Driver.Server: the boot surface, the machine's framebuffer served as a
// Screens.Surface. Init starts it with its caps at fixed numbers (create-endpoint, the
// framebuffer's pages, the framebuffer boot tag and, when restore hands one on, the keyboard's
// event source) and it publishes the surface. The surface's pixels are in a region of its bank
// that Get_Buffer gives out; what a client reports damaged is copied onto the framebuffer, which
// the machine keeps as its screen. Keys from the event source come as the surface's key events;
// the pointer stays at the screen's centre.
#pragma once

#include <stdexcept>
#include <string>

#include "library/kernel/invocation.hpp"

namespace Vorn::Screen_Driver::Server {

using Invocation::Cap;

namespace Caps {
constexpr Cap Create_Endpoint = 2;
constexpr Cap Framebuffer_Pages = 3;
constexpr Cap Framebuffer_Tag = 4;
constexpr Cap Keyboard = 5; // a Devices.Event_Source, when there is one
} // namespace Caps

// A call the server does not take: the stub answers it with EXCEPTION_RAISED.
struct Refused : std::runtime_error {
    explicit Refused(const std::string& message) : std::runtime_error(message) {}
};

// Maps the framebuffer, makes the surface at its size, publishes it and serves for ever.
[[noreturn]] void Start();

} // namespace Vorn::Screen_Driver::Server
