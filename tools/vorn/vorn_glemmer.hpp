// vorn run glemmer: Glemmer's memory surface started on the host kernel, as a launcher's Launch
// starts it, and what it holds kept as a picture.
//
//   vorn run glemmer [--size WxH] [--screen FILE.png]
//
// --size sets the surface's size through its Set_Size (320x200 otherwise); --screen writes the
// surface's pixels as a PNG once it is set up. The run prints the surface's size and ends.
#pragma once

#include <span>
#include <string>

namespace Vorn::Vorn_Glemmer {

struct Run_Settings {
    std::string Install_Directory;
    int Output_Fd = 1;
    int Error_Fd = 2;
};

// The exit status: 0, 1 when Glemmer does not start or its picture cannot be kept, 2 for a
// command line it does not take.
int Run(std::span<const std::string> arguments, const Run_Settings& settings);

} // namespace Vorn::Vorn_Glemmer
