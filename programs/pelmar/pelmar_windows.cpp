// Pelmar.Windows: the window table, window terminals and window surfaces, the display start
// script and the end of a session.
#include "programs/pelmar/pelmar_windows.hpp"

#include <array>
#include <string>

#include "library/console/text_console_serial.hpp"
#include "library/interfaces/commands/lookup_client.hpp"
#include "library/interfaces/core/durnis_client.hpp"
#include "library/interfaces/core/session_client.hpp"
#include "library/interfaces/processes/launch_client.hpp"
#include "library/interfaces/screens/surface_client.hpp"
#include "library/interfaces/storage/bank_client.hpp"
#include "library/kernel/errors.hpp"
#include "library/kernel/system_calls.hpp"
#include "programs/pelmar/pelmar_display.hpp"

namespace Vorn::Pelmar::Windows {

namespace {

namespace SC = System_Calls;
namespace Serial = Text_Console::Serial;
using Interfaces::Screens::Surface::Client::Surface_Client;
using Interfaces::Storage::Bank::Client::Bank_Client;

constexpr std::string_view Start_Script = "package-state/display/start";

// One instance of this, reached through State, is shared by the functions here. A cap of 0 means
// none was given. A table entry has no separate flag: it is taken exactly while its client holds a
// nonzero interface.
struct Windows_State {
    std::array<Surface_Client, Window_Count> Windows;
    // The session's caps. Find_Command and Bank are kept in clients, which own them.
    Cap User = 0;
    Interfaces::Commands::Lookup::Client::Lookup_Client Find_Command;
    Bank_Client Bank;
    Cap Rescind_Cap = 0;
    Cap Clock = 0;
    Cap Timer = 0;
    Cap Rights = 0;
    Cap System_Directory = 0;
    Cap Remote_Hosts = 0;
    Cap Status = 0;
    Cap Resolver = 0;
    Cap HTTP = 0;
    Cap System_Statistics = 0;
    Cap Observing = 0;
    Cap Window_Service = 0;
    Cap Console_Terminal = 0;
    // The sub-bank the start script runs in.
    bool Have_Script_Bank = false;
    // Meaningful only while Have_Script_Bank is true. Run_Start_Script and Close_Session destroy
    // the bank and clear the flag together.
    Bank_Client Script_Bank;
};

Windows_State& State() {
    static Windows_State state;
    return state;
}

[[noreturn]] void Fail(std::string_view message) {
    throw Program_Error(std::string(message));
}

bool Free(const Surface_Client& window) {
    return window.Get_Interface() == 0;
}

// Closes the console's client without releasing the surface. First_Free counts on the entry's
// interface being 0 afterwards.
void Forget(Surface_Client& window) {
    window.Close();
}

// Takes the cap by reference so that the field itself becomes 0, which makes a second call on it
// do nothing.
void Delete(Cap& cap) {
    if (cap != 0)
        SC::Delete_Cap(cap);
    cap = 0;
}

// The lowest free index, or -1 when all are taken; with entries 0, 1 and 3 taken it gives 2.
// Nothing is reserved, so the entry stays free until its client is initialized.
int First_Free() {
    Windows_State& state = State();
    for (int i = 0; i < Window_Count; ++i)
        if (Free(state.Windows[static_cast<std::size_t>(i)]))
            return i;
    return -1;
}

// A launcher of the command by its name, through the session's Find_Command.
Interfaces::Processes::Launch::Client::Launch_Client Find(std::string_view name) {
    return State().Find_Command.Find(name);
}

// A launch cap for a run of the command in a new sub-bank of the session's bank; the sub-bank's
// client is handed back.
Cap Launch_In_Sub_Bank(std::string_view command, Bank_Client& sub_bank, bool& have_sub_bank) {
    // The launcher is closed on both ways out below. If Find itself throws, there is no launcher
    // to close.
    auto launcher = Find(command);
    try {
        auto made = State().Bank.Create_Sub_Bank(0, 0);
        sub_bank.Initialize(made.Get_Interface());
        // Set before the launch, so that if Launch_Command throws, the caller's flag already says
        // there is a bank to destroy.
        have_sub_bank = true;
        // The returned launch cap belongs to the caller; both callers delete it whether or not
        // their launch succeeds.
        const Cap launch = launcher.Launch_Command(sub_bank.Get_Interface());
        launcher.Close();
        return launch;
    } catch (...) {
        launcher.Close();
        throw;
    }
}

} // namespace

void Set_Session_Caps(Cap user, Cap find_command, Cap bank, Cap rescind_cap) {
    Windows_State& state = State();
    state.User = user;
    state.Find_Command.Initialize(find_command);
    state.Bank.Initialize(bank);
    state.Rescind_Cap = rescind_cap;
}

// The system directory given here is the second half of what Signed_In asks for, so
// Set_Session_Caps alone doesn't yet allow windows or the start script.
void Set_System_Services(Cap clock, Cap timer, Cap rights, Cap system_directory) {
    Windows_State& state = State();
    state.Clock = clock;
    state.Timer = timer;
    state.Rights = rights;
    state.System_Directory = system_directory;
}

// Nothing checks that these or the other optional services have been set: a cap still 0 is passed
// as 0 to the programs launched.
void Set_Network_Services(Cap remote_hosts, Cap status) {
    State().Remote_Hosts = remote_hosts;
    State().Status = status;
}

void Set_Resolver(Cap resolver) {
    State().Resolver = resolver;
}

void Set_Http(Cap http) {
    State().HTTP = http;
}

void Set_System_Statistics(Cap statistics) {
    State().System_Statistics = statistics;
}

void Set_Observing(Cap observing) {
    State().Observing = observing;
}

void Set_Window_Service(Cap opener) {
    State().Window_Service = opener;
}

void Set_Console_Terminal(Cap terminal) {
    State().Console_Terminal = terminal;
}

bool Signed_In() {
    return State().User != 0 && State().System_Directory != 0;
}

// Finds an entry but doesn't fill it: the caller must initialize it with a surface, or the next
// call returns the same index. Throws when off the display or when the table stays full.
int Add_Window() {
    Windows_State& state = State();
    if (!Display::Is_On_Display()) {
        Serial::Trace_Line("window: the console isn't on the display server");
        Fail(Not_On_Display);
    }
    int free = First_Free();
    if (free >= 0)
        return free;
    // Reached only with every entry taken, so each has a surface to ask. Any exception from
    // Get_Size counts as a closed window. If entries 2 and 5 fail, both are forgotten and 2 is
    // returned.
    for (Surface_Client& window : state.Windows) {
        try {
            window.Get_Size();
        } catch (const std::exception&) {
            Serial::Trace_Line("window: forgetting a closed window");
            Forget(window);
        }
    }
    free = First_Free();
    if (free >= 0)
        return free;
    Serial::Trace_Line("window: too many windows");
    Fail(Too_Many_Windows);
}

// The sign-in and table checks stand before the try, so their messages reach the caller as they
// are. Any standard exception after that becomes Terminal_Not_Started, whatever its own message
// was.
void Open_Window() {
    Windows_State& state = State();
    if (!Signed_In()) {
        Serial::Trace_Line("window: nobody is signed in");
        Fail(Nobody_Signed_In);
    }
    // Taken before anything is made, so a full table costs no surface and no bank.
    const int entry = Add_Window();
    // This 0 and the false flag below tell the handler how far the opening got and so what it has
    // to undo.
    Cap surface = 0;
    Bank_Client sub_bank;
    bool have_sub_bank = false;
    try {
        surface = Display::Create_Window_Surface();
        const Cap launch = Launch_In_Sub_Bank("durnis", sub_bank, have_sub_bank);
        try {
            Core::Durnis_Client::Launch(
                launch, SC::Create_Endpoint_Capability(), SC::Create_Signal_Capability(),
                state.Rescind_Cap, state.Find_Command.Get_Interface(), state.Clock, state.Timer,
                state.Rights, state.System_Directory, state.Remote_Hosts, state.Status,
                state.Resolver, state.HTTP, state.System_Statistics, state.Observing,
                state.Window_Service, surface, state.User);
        } catch (...) {
            // The inner handler exists only for the launch cap, which the outer handler can't see.
            SC::Delete_Cap(launch);
            throw;
        }
        SC::Delete_Cap(launch);
        // The terminal's sub-bank lives in the session's bank; the console keeps no cap of it.
        sub_bank.Close();
        // The client has just been closed, so the handler must not try to destroy the bank through
        // it.
        have_sub_bank = false;
        // Filled last, so an opening that fails earlier leaves the entry free.
        state.Windows[static_cast<std::size_t>(entry)].Initialize(surface);
    } catch (const std::exception&) {
        // Nothing half made stays: the surface released, a terminal that failed its launch
        // ended with its bank.
        if (surface != 0) {
            // The raw cap is wrapped in a client to call Release. A failing Release is swallowed
            // so that Close, the bank's cleanup and the final message still follow.
            Surface_Client made(surface);
            try {
                made.Release();
            } catch (const std::exception&) {
            }
            made.Close();
        }
        if (have_sub_bank) {
            try {
                sub_bank.Destroy();
            } catch (const std::exception&) {
            }
            sub_bank.Close();
        }
        Serial::Trace_Line("window: the terminal didn't start");
        Fail(Terminal_Not_Started);
    }
    Serial::Trace_Line("window: open");
}

// The table's client is given the same cap that is returned, so Close_Session later releases a
// surface the caller may still be using.
Cap Open_Surface() {
    Windows_State& state = State();
    if (!Signed_In()) {
        Serial::Trace_Line("window: nobody is signed in");
        Fail(Nobody_Signed_In);
    }
    const int entry = Add_Window();
    Cap surface = 0;
    try {
        surface = Display::Create_Window_Surface();
    } catch (const Program_Error&) {
        // A Program_Error keeps its own message and gets no trace line here; other standard
        // exceptions become No_Surface_Made.
        throw;
    } catch (const std::exception&) {
        Serial::Trace_Line("window: the display made no surface");
        Fail(No_Surface_Made);
    }
    state.Windows[static_cast<std::size_t>(entry)].Initialize(surface);
    Serial::Trace_Line("window: surface open");
    return surface;
}

void Handle_Signal() {
    try {
        Open_Window();
    } catch (const std::exception&) {
        // Its trace line has been written.
    }
}

void Run_Start_Script() {
    Windows_State& state = State();
    // Returns without a trace line, and before the cleanup below, so a call made off the display
    // leaves an earlier script's bank alone.
    if (state.Console_Terminal == 0 || !Signed_In() || !Display::Is_On_Display())
        return;
    // At most one script bank is kept: the previous run's is destroyed before a new one is made.
    // The client is closed and the flag cleared even if Destroy fails.
    if (state.Have_Script_Bank) {
        try {
            state.Script_Bank.Destroy();
        } catch (const std::exception&) {
        }
        state.Script_Bank.Close();
        state.Have_Script_Bank = false;
    }
    try {
        // The state's own client and flag are passed, so they record the bank even if the launch
        // then fails. Such a bank stays until the next run or Close_Session destroys it.
        const Cap launch = Launch_In_Sub_Bank("session", state.Script_Bank, state.Have_Script_Bank);
        try {
            Core::Session_Client::Launch(
                launch, SC::Create_Endpoint_Capability(), state.Rescind_Cap,
                SC::Create_Signal_Capability(), state.Find_Command.Get_Interface(),
                state.Console_Terminal, state.Clock, state.Timer, state.Rights,
                state.System_Directory, state.Remote_Hosts, state.Status, state.Resolver,
                state.HTTP, state.System_Statistics, state.Observing, state.Window_Service,
                state.User, 0, false, Start_Script);
        } catch (...) {
            SC::Delete_Cap(launch);
            throw;
        }
        SC::Delete_Cap(launch);
        Serial::Trace_Line("display: start script");
    } catch (const std::exception&) {
        Serial::Trace_Line("display: the start script didn't start");
    }
}

// Calling it twice is harmless, as free entries, zero caps and closed clients are skipped. Window
// terminals are reached only through their surfaces, since no cap of their banks was kept.
void Close_Session() {
    Windows_State& state = State();
    for (Surface_Client& window : state.Windows) {
        if (Free(window))
            continue;
        try {
            // A surface that no longer answers must not stop the rest of the cleanup; its entry is
            // forgotten all the same.
            window.Release();
        } catch (const std::exception&) {
        }
        Forget(window);
    }
    if (state.Have_Script_Bank) {
        try {
            state.Script_Bank.Destroy();
        } catch (const std::exception&) {
        }
        state.Script_Bank.Close();
        state.Have_Script_Bank = false;
    }
    // From here Signed_In is false, so no window can be opened until new caps are set.
    Delete(state.User);
    if (state.Find_Command.Get_Interface() != 0)
        state.Find_Command.Close();
    if (state.Bank.Get_Interface() != 0)
        state.Bank.Close();
    // Pointers, so that Delete zeroes the fields and not copies of them. Console_Terminal and
    // Window_Service must stay out of this list, because Delete would delete them.
    for (Cap* cap : {&state.Rescind_Cap, &state.Clock, &state.Timer, &state.Rights,
                     &state.System_Directory, &state.Remote_Hosts, &state.Status, &state.Resolver,
                     &state.HTTP, &state.System_Statistics, &state.Observing})
        Delete(*cap);
    // Both are the console's own caps.
    state.Console_Terminal = 0;
    state.Window_Service = 0;
}

} // namespace Vorn::Pelmar::Windows
