// The surface console on the host: Pelmar started on a kernel with its caps at their fixed
// numbers, its boot surface a Glemmer memory surface (or a surface the caller gives), its serial
// line and boot options from the machine when one is attached; the surface's pixels read back
// as a picture; and vorn run pelmar, which shows what Pelmar draws.
//
//   vorn run pelmar [--cmdline TEXT] [--keys FILE] [--size WxH] [--screen FILE.png]
//
// --cmdline is the boot command line ("serial-console" mirrors the console on COM1, whose bytes
// vorn prints on standard error at the end; "pointer-trace" adds the trace lines); --keys types
// the file's lines as key events of the surface, one line each time the system is quiet;
// --size is the surface's size (320x200 otherwise); --screen keeps the surface as a picture at
// the end of the run, which ends once the lines are typed and the system is quiet.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/kernel/host_kernel.hpp"
#include "tools/pictures/pictures.hpp"

namespace Vorn::Vorn_Pelmar {

using Host_Kernel::Host_Cap;
using Host_Kernel::Process_Id;

struct Pelmar_Programs {
    std::string Pelmar;
    std::string Glemmer;
    std::string Device_Caps;    // tools/vorn/device_caps.cpp
    std::string Surface_Pixels; // tools/vorn/surface_pixels.cpp
};

struct Started_Pelmar {
    Process_Id Glemmer = 0;
    Process_Id Pelmar = 0;
    Host_Cap Surface = 0; // the boot surface: Glemmer's Test_Surface
    Host_Cap Console = 0; // what Pelmar published: its Screens.Session_Console
};

// Starts Glemmer (unless a surface is given, which becomes Pelmar's cap 8) and Pelmar with
// create-endpoint, create-signal, COM1's data and line-status registers, boot tag 1, rescind
// and the surface as its caps 2 to 8 (cap 1 its own process object); without a machine the
// serial and boot-option caps are empty. Waits for what each publishes; false with the reason
// when something does not come within the time limit.
bool Start(Host_Kernel::Kernel& kernel, const Pelmar_Programs& programs, Started_Pelmar& started,
           std::string& error, int time_limit_ms = 10000, Host_Cap surface = 0);

// The surface's pixels as its server holds them now, read by the surface-pixels program;
// nothing, with the reason, when they cannot be read.
std::optional<Pictures::Image> Surface_Picture(Host_Kernel::Kernel& kernel,
                                               const std::string& surface_pixels, Host_Cap surface,
                                               std::string& error, int time_limit_ms = 10000);

// A surface size "WxH", both from 1 to 4096.
bool Parse_Size(const std::string& text, Invocation::Word& width, Invocation::Word& height);

struct Run_Settings {
    std::string Install_Directory;
    int Error_Fd = 2;
};

// vorn run pelmar: the exit status (0, 1 when the console does not start or ends, 2 for a
// command line it does not take).
int Run(std::span<const std::string> arguments, const Run_Settings& settings);

} // namespace Vorn::Vorn_Pelmar
