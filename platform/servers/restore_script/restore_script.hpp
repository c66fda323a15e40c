// The scripted restore: a boot module in restore's place that sends init the calls of one chosen
// boot path, so that init's paths run before restore itself does. On the install paths it
// serves real streams (cap-request lists, program images and library files) read from the
// install media's tree that the build makes, beside the executables.
//
// It is a stand-in of the platform: it reads host files where its job needs them, and nothing
// else of the host. Built on the boot build, as restore is.
#pragma once

#include <cstdint>

namespace Vorn::Restore_Script {

enum class Path : std::uint8_t {
    NO_SYSTEM,                 // a first call with outcome 0: there is no system
    RESTORED,                  // outcome 1
    UPDATED,                   // outcome 2, then the call with 3
    FRESH_INSTALL,             // exec, the command registry, the library files, outcome 0
    FRESH_INSTALL_NO_REGISTRY, // the same without the command registry: no find cap
    FRESH_INSTALL_SHORT_COPY,  // the first library file announced one byte longer than it is
};

// Runs the path's script to its end; on the install paths it then serves its streams until the
// machine stops.
void Run(Path path);
// Waits in the kernel for a call that nothing sends, so that the machine's fast time sees this
// program blocked.
[[noreturn]] void Wait_For_The_End();

} // namespace Vorn::Restore_Script
