// The text console on the host: the keyboard driver stand-in and Oskel started on a kernel that
// serves a simulated PC, each with its caps at its fixed numbers, made from the machine's device
// kernel caps as init makes them from their caps files; and vorn run oskel, which shows the
// machine's text screen live in the terminal while Oskel runs on it.
//
//   vorn run oskel [--cmdline TEXT] [--keys FILE] [--screen FILE.png]
//
// --cmdline is the boot command line Oskel reads its options from ("serial-console" mirrors the
// console on COM1, whose bytes vorn prints on standard error at the end); --keys types the
// file's lines on the machine's keyboard, one line each time the machine is quiet; --screen keeps
// the text screen as a picture at the end. On a terminal the lines typed at it are the machine's
// keys and Ctrl+C or Ctrl+D ends the run; otherwise the run ends once the key lines are typed and
// the machine is quiet, and the screen's rows are printed.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/kernel/host_kernel.hpp"

namespace Vorn::Vorn_Console {

using Host_Kernel::Host_Cap;
using Host_Kernel::Process_Id;

// Device caps for the host, made from the machine's device kernel caps by the device-caps
// program (tools/vorn/device_caps.cpp): the host calls endpoints only, and a device kernel cap
// is no endpoint.
class Device_Caps {
  public:
    Device_Caps(Host_Kernel::Kernel& kernel, const std::string& program, int limit,
                std::string& error);
    ~Device_Caps();
    Device_Caps(const Device_Caps&) = delete;
    Device_Caps& operator=(const Device_Caps&) = delete;

    bool Started() const { return process_ != 0; }

    // A cap made by a device kernel cap (by init's number for it) from the words; 0 when it
    // refuses.
    Host_Cap Make(std::uint32_t number, std::vector<Invocation::Word> words);
    // A port-range cap: access 1 one port written, 2 one read, 3 a range written.
    Host_Cap Port(Invocation::Word access, Invocation::Word first, Invocation::Word last);

  private:
    Host_Kernel::Kernel& kernel_;
    int limit_;
    Process_Id process_ = 0;
};

struct Console_Programs {
    std::string Keyboard; // the keyboard driver stand-in's executable
    std::string Oskel;
    std::string Device_Caps; // tools/vorn/device_caps.cpp: makes the device caps for the host
    // The keyboard without its create-signal cap (cap 6): it polls the controller.
    bool Keyboard_Polls = false;
};

struct Started_Console {
    Process_Id Keyboard = 0;
    Process_Id Oskel = 0;
    Host_Cap Input_Controller = 0; // what the keyboard published
    Host_Cap Event_Source = 0;     // its parent 1: Oskel's cap 9
    Host_Cap Console = 0;          // Oskel's published Screens.Lockable_Terminal
};

// Starts both on the kernel, whose machine is attached: the keyboard with create-endpoint, the
// PS/2 data and status ports, the keyboard's interrupt and create-signal as its caps 2 to 6;
// Oskel with create-endpoint, the text page, the CRT registers, COM1's data and line-status
// registers, boot tag 1 and the keyboard's event source as its caps 2 to 9 (cap 1 of each its
// own process object). Waits for what each publishes; false with the reason when something does
// not come within the time limit.
// With a keyboard source given (an event source the host serves), that is Oskel's cap 9 and no
// keyboard driver is started.
bool Start(Host_Kernel::Kernel& kernel, const Console_Programs& programs, Started_Console& started,
           std::string& error, int time_limit_ms = 10000, Host_Cap keyboard_source = 0);

struct Run_Settings {
    std::string Install_Directory;
    int Input_Fd = 0;
    int Output_Fd = 1;
    int Error_Fd = 2;
};

// vorn run oskel: the exit status (0, 1 when the console does not start, 2 for a command line
// it does not take).
int Run(std::span<const std::string> arguments, const Run_Settings& settings);

} // namespace Vorn::Vorn_Console
