// The keyboard and Oskel started on the host's simulated PC, and vorn run oskel.
#include "tools/vorn/vorn_console.hpp"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <vector>

#include "platform/machine/machine.hpp"
#include "tools/pictures/pictures.hpp"
#include "tools/vorn/vorn_boot_screen.hpp"
#include "tools/vorn/vorn_keys.hpp"
#include "tools/vorn/vorn_options.hpp"
#include "tools/vorn/vorn_output.hpp"

namespace Vorn::Vorn_Console {

namespace {

using Host_Kernel::Kernel;
using Host_Kernel::Message;
using Host_Kernel::Received;
using Invocation::Word;

// The device kernel caps, by the numbers init knows them by.
constexpr std::uint32_t Port_Ranges = 21;
constexpr std::uint32_t Interrupts = 22;
constexpr std::uint32_t Device_Page = 23;
constexpr std::uint32_t Boot_Tags = 25;
// Port-range accesses: one port written, one read, a range written.
constexpr Word Out_One = 1, In_One = 2, Out_Range = 3;
constexpr Word Keyboard_Vector = 33;
constexpr Word Text_Page = 0xB8;
constexpr Word Command_Line_Tag = 1;

using Vorn_Output::Write_All;

// Creates a process whose cap numbers follow the order of caps, and returns 0 with error set by
// the kernel when that fails. The caller still holds its own caps afterwards and must release
// them.
Process_Id Start_With_Caps(Kernel& kernel, const std::string& name, const std::string& executable,
                           const std::vector<Host_Cap>& caps, std::string& error) {
    Host_Kernel::Process_Options options;
    options.Name = name;
    options.Executable = executable;
    options.Initial_Caps = caps;
    // The process's own object becomes its cap 1, so caps[i] arrives as cap i + 2. The error texts
    // further down count the same way.
    options.Own_Object_First = true;
    return kernel.Create_Process(options, error);
}

// The process has its own copies; the host's go.
void Release_All(Kernel& kernel, const std::vector<Host_Cap>& caps) {
    // A cap the machine refused stands in the list as 0, so the lists released on a failure path
    // can hold gaps.
    for (const Host_Cap cap : caps)
        if (cap != 0)
            kernel.Release(cap);
}

// Runs the kernel until the process publishes a cap, ends, or limit passes. Both failures give 0,
// so callers test only for that.
Host_Cap Wait_For_Published(Kernel& kernel, Process_Id process, int limit) {
    Host_Cap cap = 0;
    kernel.Run_Until(
        [&] {
            // The cap is read before the process is tested for life, so one that publishes and
            // then ends still yields its cap.
            cap = kernel.Published(process);
            return cap != 0 || !kernel.Alive(process);
        },
        limit);
    return cap;
}

// The keyboard driver with its caps, and its event source.
bool Start_Keyboard(Kernel& kernel, Device_Caps& devices, const Console_Programs& programs,
                    Started_Console& started, std::string& error, int limit) {
    // The order here is the driver's cap numbering: the endpoint maker is cap 2, port 0x60 cap 3,
    // port 0x64 cap 4 and the interrupt cap 5. Moving an entry would give the driver the wrong cap
    // under a number it relies on.
    std::vector<Host_Cap> keyboard_caps{
        kernel.Create_Endpoint_Cap(),
        devices.Port(In_One, 0x60, 0x60),
        devices.Port(In_One, 0x64, 0x64),
        devices.Make(Interrupts, {Keyboard_Vector}),
    };
    // This cap goes last, as cap 6, so leaving it out for a polling driver moves no other number.
    if (!programs.Keyboard_Polls)
        keyboard_caps.push_back(kernel.Create_Signal_Cap());
    // The whole list is made before it is checked, so one failure releases everything made so far.
    // A refused port 0x60 is found at i = 1 and reported as cap 3.
    for (std::size_t i = 0; i < keyboard_caps.size(); ++i) {
        if (keyboard_caps[i] == 0) {
            Release_All(kernel, keyboard_caps);
            error = "the machine did not give the keyboard's cap " + std::to_string(i + 2);
            return false;
        }
    }
    started.Keyboard = Start_With_Caps(kernel, "keyboard", programs.Keyboard, keyboard_caps, error);
    // Released before the result is tested, so the host's caps go whether or not the process
    // started.
    Release_All(kernel, keyboard_caps);
    if (started.Keyboard == 0)
        return false;
    started.Input_Controller = Wait_For_Published(kernel, started.Keyboard, limit);
    if (started.Input_Controller == 0) {
        error = "the keyboard driver published nothing";
        return false;
    }
    Message parent;
    // The single word 1 asks the published controller for its parent 1, the event source that
    // Oskel later gets as cap 9.
    parent.Words = {1};
    const auto source = kernel.Call_And_Wait(started.Input_Controller, std::move(parent), limit);
    // The tests run left to right, so Caps[0] is read only from a reply that came, is no error and
    // holds at least one cap.
    if (!source || source->Is_Error || source->Caps.empty() || source->Caps[0] == 0) {
        error = "the keyboard driver has no event source";
        return false;
    }
    started.Event_Source = source->Caps[0];
    return true;
}

} // namespace

// Starts the helper process that later calls go to. A failure leaves process_ at 0 with the reason
// in error, so the creator must ask Started() before using the object.
Device_Caps::Device_Caps(Kernel& kernel, const std::string& program, int limit, std::string& error)
    : kernel_(kernel), limit_(limit) {
    Host_Kernel::Process_Options options;
    options.Name = "device caps";
    options.Executable = program;
    process_ = kernel_.Create_Process(options, error);
}

Device_Caps::~Device_Caps() {
    if (process_ != 0)
        kernel_.Destroy(process_);
}

// Sends the device kernel cap and the words to the helper's launch cap and takes the first cap of
// its answer. A helper that did not start, a missing answer, an error and an answer without caps
// all come back as 0.
Host_Cap Device_Caps::Make(std::uint32_t number, std::vector<Word> words) {
    if (process_ == 0)
        return 0;
    Message message;
    message.Words = std::move(words);
    message.Caps = {kernel_.Device_Kernel_Cap(number)};
    const Host_Cap launch = kernel_.Launch_Cap(process_);
    const auto reply = kernel_.Call_And_Wait(launch, std::move(message), limit_);
    // Each call takes its own launch cap and gives it back before looking at the reply, so
    // refusals release it too and one helper can serve many calls.
    kernel_.Release(launch);
    if (!reply || reply->Is_Error || reply->Caps.empty())
        return 0;
    return reply->Caps[0];
}

// The request has four words, the second of them 0. Port(In_One, 0x60, 0x60) sends 2, 0, 0x60,
// 0x60; a single port is given as both first and last.
Host_Cap Device_Caps::Port(Word access, Word first, Word last) {
    return Make(Port_Ranges, {access, 0, first, last});
}

bool Start(Kernel& kernel, const Console_Programs& programs, Started_Console& started,
           std::string& error, int time_limit_ms, Host_Cap keyboard_source) {
    const int limit = time_limit_ms;
    // Being local, this destroys the helper at every return, by which time the caps it made have
    // been handed to the programs or given up.
    Device_Caps devices(kernel, programs.Device_Caps, limit, error);
    if (!devices.Started())
        return false;
    // A source passed in skips the keyboard driver entirely, so started.Keyboard and
    // started.Input_Controller are left as the caller set them.
    if (keyboard_source != 0) {
        started.Event_Source = keyboard_source;
    } else if (!Start_Keyboard(kernel, devices, programs, started, error, limit)) {
        return false;
    }
    // Index 0 becomes Oskel's cap 2 and the event source at index 7 its cap 9, so entries may not
    // be reordered.
    std::vector<Host_Cap> oskel_caps{
        kernel.Create_Endpoint_Cap(),
        devices.Make(Device_Page, {Text_Page}),
        devices.Port(Out_Range, 0x3D4, 0x3D5),
        devices.Port(In_One, 0x3D5, 0x3D5),
        devices.Port(Out_One, 0x3F8, 0x3F8),
        devices.Port(In_One, 0x3FD, 0x3FD),
        devices.Make(Boot_Tags, {Command_Line_Tag}),
        started.Event_Source,
    };
    // The last entry is left out because the event source is already known not to be 0. On a
    // failure it is also taken off the list first, so that Release_All does not release it. A
    // missing text page is found at i = 1 and reported as cap 3.
    for (std::size_t i = 0; i + 1 < oskel_caps.size(); ++i) {
        if (oskel_caps[i] == 0) {
            oskel_caps.pop_back();
            Release_All(kernel, oskel_caps);
            error = "the machine did not give Oskel's cap " + std::to_string(i + 2);
            return false;
        }
    }
    started.Oskel = Start_With_Caps(kernel, "Oskel", programs.Oskel, oskel_caps, error);
    oskel_caps.pop_back(); // the host keeps the event source
    Release_All(kernel, oskel_caps);
    if (started.Oskel == 0)
        return false;
    started.Console = Wait_For_Published(kernel, started.Oskel, limit);
    if (started.Console == 0) {
        error = "Oskel published no console";
        return false;
    }
    return true;
}

namespace {

constexpr const char* Usage_Text =
    "usage: vorn run oskel [--cmdline TEXT] [--keys FILE] [--screen FILE.png]\n";
// How long a run without a terminal goes on after its last key line was taken.
constexpr auto Quiet_Time = std::chrono::milliseconds(500);

// An empty string stands for an option not given; an explicitly empty value is treated the same
// way.
struct Options {
    std::string Command_Line{};
    std::string Keys{};
    std::string Screen{};
};

bool Parse(std::span<const std::string> arguments, Options& options, std::string& error) {
    return Vorn_Options::Parse_Values(arguments,
                                      {{"--cmdline", &options.Command_Line},
                                       {"--keys", &options.Keys},
                                       {"--screen", &options.Screen}},
                                      error);
}

// The host's terminal as the machine's keyboard: raw input, each line typed (Enter) goes to the
// machine; the console echoes what it takes.
class Terminal_Keys {
  public:
    explicit Terminal_Keys(int fd) : terminal_(fd) {}

    bool Active() const { return terminal_.Active(); }
    // Takes what was typed; false when Ctrl+C or Ctrl+D asks to stop.
    bool Poll(Machine::Pc& machine) {
        // Takes at most 64 bytes a call and leaves the rest for the next one. In raw mode the read
        // does not wait: with nothing typed n is 0, the loop is skipped and the run goes on.
        char bytes[64];
        const ssize_t n = read(terminal_.Fd(), bytes, sizeof bytes);
        // A stop character ends the loop at once, so bytes read after it in the same chunk are
        // dropped.
        for (ssize_t i = 0; i < n; ++i)
            if (!lines_.Take(bytes[i], machine))
                return false;
        return true;
    }

  private:
    Vorn_Keys::Raw_Terminal terminal_;
    Vorn_Keys::Typed_Lines lines_;
};

// The text screen's rows, their trailing blanks cut, one line each.
std::string Screen_Rows(Machine::Pc& machine) {
    const auto text = machine.Memory().Text();
    std::string rows;
    for (std::uint32_t row = 0; row < Machine::Text_Rows; ++row) {
        std::string line;
        for (std::uint32_t column = 0; column < Machine::Text_Columns; ++column) {
            // The low byte of a cell is its character and the rest is masked off: 0x0741 gives
            // 0x41, 'A'.
            const auto c = static_cast<char>(text[row * Machine::Text_Columns + column] & 0xFF);
            // Anything outside 32 to 126 prints as a blank, including codes from 128 up whether
            // char is signed or not.
            line += c >= 32 && c < 127 ? c : ' ';
        }
        // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole line
        // is erased and the row still prints as an empty line.
        line.erase(line.find_last_not_of(' ') + 1);
        rows += line + "\n";
    }
    return rows;
}

} // namespace

int Run(std::span<const std::string> arguments, const Run_Settings& settings) {
    Options options;
    std::string error;
    if (!Parse(arguments, options, error)) {
        Write_All(settings.Error_Fd, "vorn run: " + error + "\n" + Usage_Text);
        return 2;
    }
    Machine::Machine_Options machine_options;
    machine_options.Command_Line = options.Command_Line;
    // The key lines must be read before the machine is built, since they reach it through its
    // options.
    if (!options.Keys.empty()) {
        if (!Vorn_Keys::Read_Key_Lines(options.Keys, machine_options.Key_Lines, error)) {
            Write_All(settings.Error_Fd, "vorn run: " + error + "\n");
            return 2;
        }
    }
    // Made before the machine because Fast_Time depends on whether input is a terminal. From here
    // the terminal is raw; the destructor restores it on every return.
    Terminal_Keys keys(settings.Input_Fd);
    // Without a person at the keyboard the machine's time jumps over the pauses between lines.
    machine_options.Fast_Time = !keys.Active();
    Machine::Pc machine(machine_options);
    if (!machine.Start(error)) {
        Write_All(settings.Error_Fd, "vorn run: " + error + "\n");
        return 1;
    }
    std::vector<std::string> boot{"Vorn PC: the text console"};
    if (!options.Command_Line.empty())
        boot.push_back("command line: " + options.Command_Line);
    boot.push_back(keys.Active() ? "vorn run: Oskel on the text screen; Ctrl+C ends the run"
                                 : "vorn run: Oskel on the text screen");
    machine.Show_Boot_Text(boot);

    // Declared after the machine it is attached to, so it is destroyed first.
    Kernel kernel;
    kernel.Attach_Machine(machine);
    kernel.Report = [&settings](std::string_view text) {
        Write_All(settings.Error_Fd, "vorn: " + std::string(text) + "\n");
    };
    Started_Console console;
    if (!Start(kernel,
               {settings.Install_Directory + "/keyboard", settings.Install_Directory + "/oskel",
                settings.Install_Directory + "/vorn_device_caps"},
               console, error)) {
        Write_All(settings.Error_Fd, "vorn run: the console does not start: " + error + "\n");
        return 1;
    }
    // The live view depends on the output descriptor and the typed keys on the input one, so
    // either can be a terminal without the other.
    std::optional<Vorn_Boot::Terminal_Screen> live;
    if (isatty(settings.Output_Fd))
        live.emplace(settings.Output_Fd);
    auto quiet_since = std::chrono::steady_clock::now();
    bool ended = false;
    while (kernel.Alive(console.Oskel) && !ended) {
        kernel.Run_Once(20);
        if (live)
            live->Refresh(machine);
        // With a person typing there is no time limit: the continue skips the quiet clock, and
        // only a stop key or Oskel's end leaves the loop.
        if (keys.Active()) {
            ended = !keys.Poll(machine);
            continue;
        }
        // The clock restarts on each pass while key lines remain, so the 500 ms count from when
        // the last was taken. Without key lines they count from just before the loop.
        if (!machine.Remaining_Key_Lines().empty())
            quiet_since = std::chrono::steady_clock::now();
        ended = std::chrono::steady_clock::now() - quiet_since > Quiet_Time;
    }
    if (live) {
        live->Refresh(machine);
        live->Finish();
    } else {
        Write_All(settings.Output_Fd, Screen_Rows(machine));
    }
    // A picture that cannot be written is reported without changing the exit status.
    if (!options.Screen.empty() &&
        !Pictures::Write_Png(options.Screen, Vorn_Boot::Screen_Picture(machine), error))
        Write_All(settings.Error_Fd, "vorn run: the screen is not kept: " + error + "\n");
    if (!machine.Serial_Output().empty())
        Write_All(settings.Error_Fd, machine.Serial_Output());
    // Tells the two endings apart: Oskel stopping by itself gives 1, a stop key or the quiet time
    // gives 0.
    if (!kernel.Alive(console.Oskel)) {
        Write_All(settings.Error_Fd, "vorn run: Oskel ended\n");
        return 1;
    }
    return 0;
}

} // namespace Vorn::Vorn_Console
