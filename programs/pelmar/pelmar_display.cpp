// Pelmar.Display: starting the display server in a sub-bank, moving the console onto one of its
// surfaces and back, and undoing a start that fails.
#include "programs/pelmar/pelmar_display.hpp"

#include <string>

#include "library/console/text_console_serial.hpp"
#include "library/interfaces/core/kettrel_client.hpp"
#include "library/interfaces/objects.hpp"
#include "library/interfaces/processes/launch_client.hpp"
#include "library/interfaces/screens/display_client.hpp"
#include "library/interfaces/screens/display_lock_client.hpp"
#include "library/interfaces/storage/bank_client.hpp"
#include "library/kernel/errors.hpp"
#include "library/kernel/system_calls.hpp"
#include "library/kernel/system_calls_own_bank.hpp"
#include "programs/pelmar/pelmar_server.hpp"
#include "programs/pelmar/pelmar_windows.hpp"

namespace Vorn::Pelmar::Display {

namespace {

namespace SC = System_Calls;
namespace Serial = Text_Console::Serial;
using Interfaces::Screens::Display::Client::Display_Client;
using Interfaces::Screens::Display_Lock::Client::Display_Lock_Client;
using Interfaces::Storage::Bank::Client::Bank_Client;
using Invocation::Word;

// The display server's root is given as a screen: it draws the pointer.
constexpr int Root_Is_Screen = 1;

// State() holds the one instance. The first five fields are what the setters were given and
// outlive a switch off, while Display, Display_Lock and Display_Bank belong to one start and are
// dropped together by Forget_Display_Server. A cap of 0 means none.
struct Display_State {
    Cap Launcher = 0;
    Cap Cap_Set = 0;
    Cap Settings = 0;
    Cap Request_Signal = 0;
    bool Locking = false;
    // Not null exactly while the console is on the display server.
    Cap Display = 0;
    Display_Client Display_Server;
    Cap Display_Lock = 0;
    Display_Lock_Client Lock_Client;
    // The sub-bank the display server runs in.
    bool Have_Bank = false;
    Bank_Client Display_Bank;
    // Clients kept on the launcher (set up again when it changes) and on the own bank.
    Interfaces::Processes::Launch::Client::Launch_Client Launcher_Client;
    Bank_Client Own_Bank;
    bool Own_Bank_Set_Up = false;
};

Display_State& State() {
    static Display_State state;
    return state;
}

// A line on the console itself, on a line of its own.
void Say(std::string_view line) {
    Server::The_Screen().Put("\r\n" + std::string(line) + "\r\n");
}

Interfaces::Processes::Launch::Client::Launch_Client& Launcher() {
    Display_State& state = State();
    // Comparing interfaces lets Set_Launch merely store a number: the client is set up again at
    // the next use after the launcher's number changed, and reused otherwise.
    if (state.Launcher_Client.Get_Interface() != state.Launcher)
        state.Launcher_Client.Initialize(state.Launcher);
    return state.Launcher_Client;
}

Bank_Client& Own_Bank() {
    Display_State& state = State();
    if (!state.Own_Bank_Set_Up) {
        state.Own_Bank.Initialize(SC::Own_Bank::Cap());
        state.Own_Bank_Set_Up = true;
    }
    return state.Own_Bank;
}

// Kettrel's bank destroyed (it and all it started end) and its caps dropped.
void Forget_Display_Server() {
    // Each part is tested by itself, so this undoes a start that stopped at any step, and a second
    // call finds nothing left to do.
    Display_State& state = State();
    if (state.Have_Bank) {
        // A failed destroy is swallowed so that the caps below are still dropped and Is_On_Display
        // turns false.
        try {
            state.Display_Bank.Destroy();
        } catch (const std::exception&) {
        }
        state.Display_Bank.Close();
        state.Have_Bank = false;
    }
    if (state.Display != 0) {
        state.Display_Server.Close();
        state.Display = 0;
    }
    if (state.Display_Lock != 0) {
        state.Lock_Client.Close();
        state.Display_Lock = 0;
    }
}

// Brings the server up and moves the console onto it. It throws on failure and leaves the undoing
// to Toggle_Display, so whatever has to be undone must be in the state before the next step that
// can fail.
void Switch_On() {
    Display_State& state = State();
    Screen::Surface_Screen& screen = Server::The_Screen();
    auto sub_bank = Own_Bank().Create_Sub_Bank(0, 0);
    state.Display_Bank.Initialize(sub_bank.Get_Interface());
    // Set before the launch: from here on a failure leaves Forget_Display_Server a bank to
    // destroy.
    state.Have_Bank = true;
    const Cap launch = Launcher().Launch_Command(state.Display_Bank.Get_Interface());
    Core::Kettrel_Client::Results results;
    try {
        results = Core::Kettrel_Client::Launch(
            launch, SC::Create_Endpoint_Capability(), SC::Create_Signal_Capability(), state.Cap_Set,
            Server::Caps::Boot_Surface, Root_Is_Screen, state.Settings, 0, 0);
    } catch (...) {
        // The launch cap serves this one call and is deleted whether the launch returns or throws;
        // the sub-bank stays for the caller to destroy.
        SC::Delete_Cap(launch);
        throw;
    }
    SC::Delete_Cap(launch);
    if (results.Control != 0)
        SC::Delete_Cap(results.Control);
    // A launch that returns without a display cap counts as failed. The lock cap isn't in the
    // state yet, so Forget_Display_Server wouldn't find it and it has to be deleted here.
    if (results.Display == 0) {
        if (results.Display_Lock != 0)
            SC::Delete_Cap(results.Display_Lock);
        throw Program_Error("Kettrel didn't start");
    }
    // Must come before the surface is made, since Create_Window_Surface refuses while Display is
    // 0.
    state.Display = results.Display;
    state.Display_Server.Initialize(results.Display);
    state.Display_Lock = results.Display_Lock;
    if (results.Display_Lock != 0)
        state.Lock_Client.Initialize(results.Display_Lock);
    Cap surface = 0;
    // With locking on but no display lock given, the console falls back to an ordinary window
    // surface. Either kind takes the size of the surface the screen is still on.
    if (state.Locking && state.Display_Lock != 0)
        surface =
            state.Lock_Client.Create_Lock_Surface(screen.Surface_Width(), screen.Surface_Height())
                .Get_Interface();
    else
        surface = Create_Window_Surface();
    screen.Switch_Surface(surface);
    if (state.Request_Signal != 0)
        state.Display_Server.Notify_Requests(state.Request_Signal);
    Serial::Trace_Line("display: on");
}

void Switch_Off() {
    Display_State& state = State();
    Screen::Surface_Screen& screen = Server::The_Screen();
    // The console's own surface is the one counted here. A server that can't answer is taken to
    // have no other, so a dead server can't keep the console from switching off.
    Word count = 1;
    try {
        count = state.Display_Server.Surface_Count();
    } catch (const std::exception&) {
        count = 1;
    }
    if (count >= 2) {
        Say("display: other windows are open");
        return;
    }
    // The screen lets go of its mapping while the server behind it still runs; only then is the
    // server's bank destroyed.
    screen.Unmap_Surface();
    Forget_Display_Server();
    try {
        screen.Switch_Surface(Server::Caps::Boot_Surface);
    } catch (const std::exception&) {
        // The screen draws nothing until a later mapping succeeds.
    }
    Serial::Trace_Line("display: off");
}

} // namespace

void Set_Launch(Cap launcher, Cap cap_set) {
    // Only stored: a server already running is untouched, and the new caps count from the next
    // switch on.
    State().Launcher = launcher;
    State().Cap_Set = cap_set;
}

void Set_Settings(Cap settings) {
    State().Settings = settings;
}

void Set_Request_Signal(Cap signal) {
    State().Request_Signal = signal;
}

void Set_Locking() {
    State().Locking = true;
}

bool Is_On_Display() {
    return State().Display != 0;
}

Cap Create_Window_Surface() {
    Display_State& state = State();
    if (state.Display == 0)
        throw Program_Error(std::string(Windows::Not_On_Display));
    const Screen::Surface_Screen& screen = Server::The_Screen();
    return state.Display_Server.Create_Surface(screen.Surface_Width(), screen.Surface_Height())
        .Get_Interface();
}

void Toggle_Display() {
    Display_State& state = State();
    try {
        // Failures on this path, in switching off or in writing a line, end the toggle quietly;
        // the undoing further down is for a failed switch on only.
        if (state.Display != 0) {
            Switch_Off();
            return;
        }
        if (state.Launcher == 0 || state.Cap_Set == 0) {
            Say("display: there is no display server");
            return;
        }
    } catch (const std::exception&) {
        return;
    }
    try {
        Switch_On();
    } catch (const std::exception&) {
        try {
            Forget_Display_Server();
            Screen::Surface_Screen& screen = Server::The_Screen();
            // A start that failed before Switch_Surface, for example because no display cap came
            // back, leaves the screen on the boot surface, which then needs no new mapping.
            if (screen.Surface_Cap() != Server::Caps::Boot_Surface)
                screen.Switch_Surface(Server::Caps::Boot_Surface);
        } catch (const std::exception&) {
        }
        // Has its own try so that the line is attempted even when the undoing above failed.
        try {
            Say("display: the display server didn't start");
        } catch (const std::exception&) {
        }
    }
}

void Unlock_Display() {
    Display_State& state = State();
    if (state.Display_Lock == 0)
        return;
    try {
        state.Lock_Client.Unlock();
    } catch (const std::exception&) {
    }
}

} // namespace Vorn::Pelmar::Display
