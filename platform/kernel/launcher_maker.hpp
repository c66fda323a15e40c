// The launcher maker: a cap of the host platform's own (no interface definition names it) that
// the host hands to the command finder, so that the finder can have the kernel make a
// Processes.Launch for each program it finds. A maker is bound to one directory: it makes
// launchers of the executables in that directory and nowhere else.
//
// The call: word 0 the length N of the program's file name; the buffer the file name (N bytes,
// a plain name of a file in the maker's directory), then the command's metadata text, which the
// launcher's Metadata answers. The answer: cap 0, the launcher.
#pragma once

#include <cstdint>

namespace Vorn::Host_Kernel::Launcher_Maker {

constexpr std::uint32_t Max_Name = 255;
constexpr std::uint32_t Max_Metadata = 64 * 1024;

} // namespace Vorn::Host_Kernel::Launcher_Maker
