// Pelmar and its memory surface started on the host, the surface's pixels read back, and vorn
// run pelmar.
#include "tools/vorn/vorn_pelmar.hpp"

#include <chrono>
#include <memory>

#include "library/interfaces/screens/test_surface.hpp"
#include "platform/machine/machine.hpp"
#include "tools/vorn/vorn_console.hpp"
#include "tools/vorn/vorn_keys.hpp"
#include "tools/vorn/vorn_options.hpp"
#include "tools/vorn/vorn_output.hpp"

namespace Vorn::Vorn_Pelmar {

namespace {

using Host_Kernel::Kernel;
using Host_Kernel::Message;
using Host_Kernel::Received;
using Invocation::Word;
namespace Test_Surface = Interfaces::Screens::Test_Surface;
using Vorn_Output::Write_All;

// Brings up Pelmar on a memory surface, types lines at it and reads its pixels back. Run starts
// Glemmer and sizes its surface, then hands that surface to Start, which starts Pelmar on it;
// without a surface Start launches Glemmer itself. Keys go in through the surface's Inject method
// and not the machine's keyboard. Between lines the kernel is run for a fixed time so that the
// programs can react, and Surface_Picture uses a separate reader process for the pixels.
constexpr std::uint32_t Boot_Tags = 25;
constexpr Word Out_One = 1, In_One = 2;
constexpr Word Command_Line_Tag = 1;

// Gives 0 both when the process ends without publishing and when the limit passes, so callers need
// one test.
Host_Cap Wait_For_Published(Kernel& kernel, Process_Id process, int limit) {
    Host_Cap cap = 0;
    kernel.Run_Until(
        [&] {
            cap = kernel.Published(process);
            return cap != 0 || !kernel.Alive(process);
        },
        limit);
    return cap;
}

} // namespace

bool Start(Kernel& kernel, const Pelmar_Programs& programs, Started_Pelmar& started,
           std::string& error, int time_limit_ms, Host_Cap surface) {
    const int limit = time_limit_ms;
    // With a surface given, started.Glemmer is left alone, which lets a caller start and size the
    // surface first.
    if (surface == 0) {
        Host_Kernel::Process_Options options;
        options.Name = "glemmer";
        options.Executable = programs.Glemmer;
        options.Create_Endpoint_Second = true;
        started.Glemmer = kernel.Create_Process(options, error);
        if (started.Glemmer == 0)
            return false;
        surface = Wait_For_Published(kernel, started.Glemmer, limit);
        if (surface == 0) {
            error = "Glemmer published no surface";
            return false;
        }
    }
    started.Surface = surface;
    Host_Cap serial_data = 0, serial_status = 0, boot_options = 0;
    std::unique_ptr<Vorn_Console::Device_Caps> devices;
    // A kernel that has no boot tags device cap gets no helper process, and the serial and boot
    // caps stay 0. Pelmar is started either way.
    if (kernel.Device_Kernel_Cap(Boot_Tags) != 0) {
        devices =
            std::make_unique<Vorn_Console::Device_Caps>(kernel, programs.Device_Caps, limit, error);
        if (!devices->Started())
            return false;
        serial_data = devices->Port(Out_One, 0x3F8, 0x3F8);
        serial_status = devices->Port(In_One, 0x3FD, 0x3FD);
        boot_options = devices->Make(Boot_Tags, {Command_Line_Tag});
    }
    // These become Pelmar's caps 2 to 8, the surface being cap 8. A cap that is 0 still takes its
    // place, so the numbers after it do not move.
    const std::vector<Host_Cap> caps{kernel.Create_Endpoint_Cap(),
                                     kernel.Create_Signal_Cap(),
                                     serial_data,
                                     serial_status,
                                     boot_options,
                                     kernel.Rescind_Cap(),
                                     surface};
    Host_Kernel::Process_Options options;
    options.Name = "Pelmar";
    options.Executable = programs.Pelmar;
    options.Initial_Caps = caps;
    options.Own_Object_First = true;
    started.Pelmar = kernel.Create_Process(options, error);
    // The process has its own copies; the host keeps the surface.
    for (std::size_t i = 0; i + 1 < caps.size(); ++i)
        if (caps[i] != 0)
            kernel.Release(caps[i]);
    // Tested only after the host's caps are released, so a failed start releases them too.
    if (started.Pelmar == 0)
        return false;
    // The same limit applies anew to each wait, so the whole start can take longer than
    // time_limit_ms.
    started.Console = Wait_For_Published(kernel, started.Pelmar, limit);
    if (started.Console == 0) {
        error = "Pelmar published no console";
        return false;
    }
    return true;
}

std::optional<Pictures::Image> Surface_Picture(Kernel& kernel, const std::string& surface_pixels,
                                               Host_Cap surface, std::string& error,
                                               int time_limit_ms) {
    Host_Kernel::Process_Options options;
    options.Name = "surface pixels";
    options.Executable = surface_pixels;
    const Process_Id reader = kernel.Create_Process(options, error);
    if (reader == 0)
        return std::nullopt;
    std::vector<std::uint8_t> bytes;
    // Collects the pixels: the reader sends them here in pieces while the call below waits, and
    // they are joined in order of arrival. The lambda refers to local variables, so the sink must
    // not be used after this method returns.
    const Host_Cap sink = kernel.Create_Host_Endpoint(1, 0, [&](Received& in) {
        bytes.insert(bytes.end(), in.Buffer.begin(), in.Buffer.end());
        if (in.Reply != 0)
            kernel.Host_Reply(in.Reply, {});
    });
    Message call;
    call.Caps = {surface, sink};
    const Host_Cap launch = kernel.Launch_Cap(reader);
    const auto answer = kernel.Call_And_Wait(launch, std::move(call), time_limit_ms);
    // Everything made for the reading is given up before the answer is examined, so the failure
    // returns below need no clean-up. The bytes are already held in the vector.
    kernel.Release(launch);
    kernel.Release(sink);
    kernel.Destroy(reader);
    if (!answer || answer->Is_Error || answer->Words.size() < 3) {
        error = "the surface's pixels cannot be read";
        return std::nullopt;
    }
    const Word width = answer->Words[0];
    const Word height = answer->Words[1];
    // Widened to 64 bits before multiplying so that a large size does not wrap round. A surface of
    // 320 x 200 needs 256000 bytes; extra bytes are accepted. The loop below relies on this check
    // for its indexes.
    if (std::uint64_t{width} * height * 4 > bytes.size()) {
        error = "the surface's buffer is smaller than its size";
        return std::nullopt;
    }
    Pictures::Image image = Pictures::Blank(static_cast<int>(width), static_cast<int>(height));
    // Each pixel takes four bytes, lowest first, and the fourth is ignored: 0x33, 0x22, 0x11
    // become 0x112233.
    for (std::size_t i = 0; i < image.Pixels.size(); ++i)
        image.Pixels[i] =
            (Word{bytes[4 * i + 2]} << 16 | Word{bytes[4 * i + 1]} << 8 | bytes[4 * i]);
    return image;
}

namespace {

constexpr const char* Usage_Text = "usage: vorn run pelmar [--cmdline TEXT] [--keys FILE] "
                                   "[--size WxH] [--screen FILE.png]\n";
// How long the run goes on after a line is typed, and after the last one.
constexpr auto Line_Time = std::chrono::milliseconds(300);

struct Options {
    std::string Command_Line{};
    std::string Keys{};
    std::string Size{};
    std::string Screen{};
};

bool Parse(std::span<const std::string> arguments, Options& options, std::string& error) {
    return Vorn_Options::Parse_Values(arguments,
                                      {{"--cmdline", &options.Command_Line},
                                       {"--keys", &options.Keys},
                                       {"--size", &options.Size},
                                       {"--screen", &options.Screen}},
                                      error);
}

// Measures real time, not the machine's, and looks at the clock only between kernel passes, so it
// can run slightly over.
void Run_For(Kernel& kernel, std::chrono::milliseconds time) {
    const auto end = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < end)
        kernel.Run_Once(20);
}

} // namespace

// Reads sizes such as "640x480", each side from 1 to 4096. The results are written only once both
// sides have passed, so a caller's defaults survive a failure.
bool Parse_Size(const std::string& text, Word& width, Word& height) {
    const std::size_t x = text.find('x');
    // Refuses text without an x, and text with nothing before or after it, such as "x200" and
    // "320x".
    if (x == std::string::npos || x == 0 || x + 1 >= text.size())
        return false;
    // stoul throws on text that does not begin with a number and on one too large for its type;
    // both count as a bad size.
    try {
        std::size_t used = 0;
        const unsigned long w = std::stoul(text.substr(0, x), &used);
        // stoul stops at the first character that is no digit, so the count it used must cover the
        // whole part: "32ax200" uses 2 of 3 and is refused.
        if (used != x)
            return false;
        const unsigned long h = std::stoul(text.substr(x + 1), &used);
        // The same test catches a second x: in "1x2x3" only 1 of the 3 characters after the first
        // x is used.
        if (used != text.size() - x - 1 || w < 1 || w > 4096 || h < 1 || h > 4096)
            return false;
        width = static_cast<Word>(w);
        height = static_cast<Word>(h);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

int Run(std::span<const std::string> arguments, const Run_Settings& settings) {
    Options options;
    std::string error;
    if (!Parse(arguments, options, error)) {
        Write_All(settings.Error_Fd, "vorn run: " + error + "\n" + Usage_Text);
        return 2;
    }
    Word width = 320, height = 200;
    if (!options.Size.empty() && !Parse_Size(options.Size, width, height)) {
        Write_All(settings.Error_Fd,
                  "vorn run: --size " + options.Size + " is not WIDTHxHEIGHT\n" + Usage_Text);
        return 2;
    }
    // Kept here and not in the machine's options, because the lines are typed into the surface
    // further down.
    std::vector<std::string> lines;
    if (!options.Keys.empty()) {
        if (!Vorn_Keys::Read_Key_Lines(options.Keys, lines, error)) {
            Write_All(settings.Error_Fd, "vorn run: " + error + "\n");
            return 2;
        }
    }
    Machine::Machine_Options machine_options;
    machine_options.Command_Line = options.Command_Line;
    machine_options.Fast_Time = true;
    Machine::Pc machine(machine_options);
    if (!machine.Start(error)) {
        Write_All(settings.Error_Fd, "vorn run: " + error + "\n");
        return 1;
    }
    Kernel kernel;
    kernel.Attach_Machine(machine);
    kernel.Report = [&settings](std::string_view text) {
        Write_All(settings.Error_Fd, "vorn: " + std::string(text) + "\n");
    };
    const std::string& install = settings.Install_Directory;
    const Pelmar_Programs programs{install + "/pelmar", install + "/glemmer",
                                   install + "/vorn_device_caps", install + "/vorn_surface_pixels"};
    Started_Pelmar started;
    const auto fail = [&](const std::string& why) {
        Write_All(settings.Error_Fd, "vorn run: " + why + "\n");
        return 1;
    };
    // The surface's size first: Pelmar then starts on it.
    Host_Kernel::Process_Options glemmer;
    glemmer.Name = "glemmer";
    glemmer.Executable = programs.Glemmer;
    glemmer.Create_Endpoint_Second = true;
    // Started here and not left to Start, since the resize has to come between the surface's
    // publishing and Pelmar's start.
    started.Glemmer = kernel.Create_Process(glemmer, error);
    if (started.Glemmer == 0)
        return fail("Glemmer does not start: " + error);
    Host_Cap surface = 0;
    kernel.Run_Until(
        [&] {
            surface = kernel.Published(started.Glemmer);
            return surface != 0 || !kernel.Alive(started.Glemmer);
        },
        10000);
    if (surface == 0)
        return fail("Glemmer published no surface");
    Message methods;
    // Asks for two methods from Inject's slot on; the answer's first cap is used as Inject and its
    // second as Set_Size.
    methods.Words = {0, Test_Surface::Inject_Slot, 2};
    const auto test_methods = kernel.Call_And_Wait(surface, std::move(methods), 10000);
    if (!test_methods || test_methods->Caps.size() != 2)
        return fail("Glemmer gave no Inject and Set_Size");
    const Host_Cap inject = test_methods->Caps[0];
    Message resize;
    // Sent even without --size, then with 320 and 200.
    resize.Words = {width, height};
    const auto resized = kernel.Call_And_Wait(test_methods->Caps[1], std::move(resize), 10000);
    if (!resized || resized->Is_Error)
        return fail("the surface cannot be " + options.Size);
    // Passing the surface keeps Start from launching a second Glemmer.
    if (!Start(kernel, programs, started, error, 10000, surface))
        return fail("the console does not start: " + error);

    // Lets the console settle before the first key; without key lines this is all the time it
    // gets.
    Run_For(kernel, Line_Time);
    for (const std::string& line : lines) {
        // Enter is sent as a line feed after each line, so "ls" makes three calls, and an empty
        // line still sends one.
        for (const char c : line + "\n") {
            Message key;
            // The cast keeps characters above 127 positive: byte 0xE9 is sent as 233.
            key.Words = {1, static_cast<std::uint8_t>(c), 0, 0};
            // Waiting for each answer keeps the keys in order. The answer itself is not used.
            kernel.Call_And_Wait(inject, std::move(key), 10000);
        }
        // Also runs after the last line, so the picture can show what that line did. Two lines
        // make three such waits, at least 900 ms.
        Run_For(kernel, Line_Time);
    }
    int status = 0;
    // Only noted in the status: the picture and the serial output are still produced, as they can
    // help explain why Pelmar ended.
    if (!kernel.Alive(started.Pelmar)) {
        Write_All(settings.Error_Fd, "vorn run: Pelmar ended\n");
        status = 1;
    }
    if (!options.Screen.empty()) {
        const auto picture = Surface_Picture(kernel, programs.Surface_Pixels, surface, error);
        if (!picture || !Pictures::Write_Png(options.Screen, *picture, error)) {
            Write_All(settings.Error_Fd, "vorn run: the screen is not kept: " + error + "\n");
            status = 1;
        }
    }
    if (!machine.Serial_Output().empty())
        Write_All(settings.Error_Fd, machine.Serial_Output());
    return status;
}

} // namespace Vorn::Vorn_Pelmar
