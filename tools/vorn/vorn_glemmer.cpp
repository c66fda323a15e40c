// vorn run glemmer: the surface started, sized, and its pixels written as a picture.
#include "tools/vorn/vorn_glemmer.hpp"

#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "library/interfaces/screens/test_surface.hpp"
#include "platform/kernel/host_kernel.hpp"
#include "tools/pictures/pictures.hpp"
#include "tools/vorn/vorn_options.hpp"
#include "tools/vorn/vorn_output.hpp"
#include "tools/vorn/vorn_pelmar.hpp"

namespace Vorn::Vorn_Glemmer {

namespace {

using Host_Kernel::Host_Cap;
using Host_Kernel::Kernel;
using Host_Kernel::Message;
using Invocation::Word;
namespace Test_Surface = Interfaces::Screens::Test_Surface;

// Starts Glemmer on a host kernel without a simulated machine, waits for the surface it publishes,
// and works on that cap from then on. A given size is set by first asking the surface for its
// Set_Size method and then calling that; a picture is taken afterwards, so it shows the new size.
// Command line mistakes end the run with 2 before any process exists, later failures with 1.
constexpr const char* Usage_Text = "usage: vorn run glemmer [--size WxH] [--screen FILE.png]\n";
constexpr int Time_Limit_Ms = 10000;

using Vorn_Output::Write_All;

} // namespace

int Run(std::span<const std::string> arguments, const Run_Settings& settings) {
    std::string size, screen, error;
    if (!Vorn_Options::Parse_Values(arguments, {{"--size", &size}, {"--screen", &screen}}, error)) {
        Write_All(settings.Error_Fd, "vorn run: " + error + "\n" + Usage_Text);
        return 2;
    }
    Word width = 320, height = 200;
    // An empty size keeps 320 and 200. Parse_Size writes both numbers or neither, and its failure
    // ends the run here.
    if (!size.empty() && !Vorn_Pelmar::Parse_Size(size, width, height)) {
        Write_All(settings.Error_Fd,
                  "vorn run: --size " + size + " is not WIDTHxHEIGHT\n" + Usage_Text);
        return 2;
    }
    const auto fail = [&](const std::string& why) {
        Write_All(settings.Error_Fd, "vorn run: " + why + "\n");
        return 1;
    };

    Kernel kernel;
    kernel.Report = [&settings](std::string_view text) {
        Write_All(settings.Error_Fd, "vorn: " + std::string(text) + "\n");
    };
    // Started as a launcher's Launch starts it: no launch call, its endpoints' maker as cap 2.
    Host_Kernel::Process_Options glemmer;
    glemmer.Name = "glemmer";
    glemmer.Executable = settings.Install_Directory + "/glemmer";
    glemmer.Create_Endpoint_Second = true;
    const Host_Kernel::Process_Id process = kernel.Create_Process(glemmer, error);
    if (process == 0)
        return fail("Glemmer does not start: " + error);
    Host_Cap surface = 0;
    // Stops early when the process ends, so a crash does not use up the whole time limit; surface
    // is then still 0.
    kernel.Run_Until(
        [&] {
            surface = kernel.Published(process);
            return surface != 0 || !kernel.Alive(process);
        },
        Time_Limit_Ms);
    if (surface == 0)
        return fail("Glemmer published no surface");
    if (!size.empty()) {
        Message methods;
        // Asks for one method starting at Set_Size's slot, which is why the answer must hold
        // exactly one cap.
        methods.Words = {0, Test_Surface::Set_Size_Slot, 1};
        const auto set_size = kernel.Call_And_Wait(surface, std::move(methods), Time_Limit_Ms);
        if (!set_size || set_size->Caps.size() != 1)
            return fail("Glemmer gave no Set_Size");
        Message resize;
        resize.Words = {width, height};
        const auto resized =
            kernel.Call_And_Wait(set_size->Caps[0], std::move(resize), Time_Limit_Ms);
        if (!resized || resized->Is_Error)
            return fail("the surface cannot be " + size);
    }
    if (!screen.empty()) {
        // Both steps report through error. When the pixels cannot be read, Write_Png is not called
        // and the first reason is the one printed.
        const auto picture = Vorn_Pelmar::Surface_Picture(
            kernel, settings.Install_Directory + "/vorn_surface_pixels", surface, error);
        if (!picture || !Pictures::Write_Png(screen, *picture, error))
            return fail("the screen is not kept: " + error);
    }
    Write_All(settings.Output_Fd, "glemmer: a surface of " + std::to_string(width) + " x " +
                                      std::to_string(height) + " pixels\n");
    return 0;
}

} // namespace Vorn::Vorn_Glemmer
