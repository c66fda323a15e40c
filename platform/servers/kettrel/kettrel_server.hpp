// Vorn.Kettrel.Server: the display server. It serves one Screens.Display, one
// Screens.Display_Lock, a Screens.Surface with a Streams.Reader of its events for every surface
// it makes, and its Processes.Replaceable; it draws on its root surface and takes its input.
//
// A surface's pixels are in a region of Kettrel's own bank; the surface's client maps them and
// reports damage, and exactly the damaged part of the current buffer is copied onto the root
// before Damage returns, and the root's Damage is called in turn. A resize gives a surface a
// new buffer (the old region goes back to the bank) and queues a size event; only what is
// damaged after it is drawn. Where nothing has drawn the root shows the background.
//
// Input comes as the root's events, told of by calls on a notice endpoint the root is given
// (it moves to a version that takes this one over): keys go to the focused surface unless they
// are bindings, the pointer and the wheel to the surface under the pointer, or while a button
// is held to the surface it was pressed over (coordinates relative to it, negative outside);
// a press focuses the surface. A version that takes over draws its root afresh at its first
// call, so that one that never takes over leaves the root as the running version drew it.
// Events reach a surface after everything the input changed has been drawn. On a screen root
// (Root'Selector 1) the pointer's cursor is drawn over everything.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "library/kernel/invocation.hpp"

namespace Vorn::Kettrel::Server {

using Invocation::Cap;

// A call the server does not take: the stub answers it with EXCEPTION_RAISED.
struct Refused : std::runtime_error {
    explicit Refused(const std::string& message) : std::runtime_error(message) {}
};

constexpr std::uint32_t Largest_Side = 16384;

struct Launched {
    Cap Display = 0;
    Cap Display_Lock = 0;
    Cap Control = 0;
};

// Starts the server from the program's named caps (those of the launch call, the missing ones
// taken from the version it replaces): fresh, from the running version given as previous, or
// from a saved state. Raises an exception when it cannot start.
Launched Launch(Cap previous, Cap saved, std::uint32_t root_selector);

// The receive loop; does not return.
[[noreturn]] void Serve();

} // namespace Vorn::Kettrel::Server
