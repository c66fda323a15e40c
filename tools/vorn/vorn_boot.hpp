// vorn boot: the PC's firmware and boot loader on the host. It makes the machine (its folder,
// hd0, the devices, the boot text), starts boot module 1 (init) on a host kernel of its own with
// the kernel caps by number, runs until init exits (kernel cap 8) or the machine is restarted
// (kernel cap 24), keeps the serial output in serial.log and the screen in screen.png, and
// boots again after a restart unless told --once.
//
//   vorn boot [--machine DIR] [--install-media IMG] [--boot-set PATH] [--cmdline TEXT]
//             [--keys FILE] [--fast-time] [--framebuffer WxH] [--memory MiB]
//             [--screen FILE.png] [--once] [--trace]
#pragma once

#include <span>
#include <string>

namespace Vorn::Vorn_Boot {

// Exit statuses.
constexpr int Halted = 0;    // init ended through the exit cap
constexpr int Failed = 1;    // init could not start, crashed, or the run was stopped
constexpr int Bad_Usage = 2; // a command line vorn boot does not take, or a machine it cannot make
constexpr int Restarted = 3; // the machine was restarted and --once was given

struct Boot_Settings {
    // The build folder: the default machine is build/machine/, the default boot set
    // build/install/boot-set.
    std::string Build_Directory{};
    int Input_Fd = 0;
    int Output_Fd = 1;
    int Error_Fd = 2;
    // How long one boot may run, in milliseconds; -1: as long as it takes.
    int Time_Limit_Ms = -1;
};

int Boot(std::span<const std::string> arguments, const Boot_Settings& settings);

} // namespace Vorn::Vorn_Boot
