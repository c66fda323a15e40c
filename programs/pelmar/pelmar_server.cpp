// Pelmar.Server: the consoles' terminal operations, the lock rules, the session's caps, the
// surface's events and the return from a restart.
#include "programs/pelmar/pelmar_server.hpp"

#include <array>
#include <optional>
#include <string>

#include "library/console/keys.hpp"
#include "library/console/text_console_serial.hpp"
#include "library/console/text_console_terminals.hpp"
#include "library/interfaces/caps/bank_constructor.hpp"
#include "library/interfaces/caps/cap.hpp"
#include "library/interfaces/commands/lookup.hpp"
#include "library/interfaces/common/tree.hpp"
#include "library/interfaces/files/fixed_directory.hpp"
#include "library/interfaces/network/http.hpp"
#include "library/interfaces/network/remote_hosts.hpp"
#include "library/interfaces/network/resolver.hpp"
#include "library/interfaces/network/status.hpp"
#include "library/interfaces/processes/launch.hpp"
#include "library/interfaces/processes/observing.hpp"
#include "library/interfaces/processes/system_statistics.hpp"
#include "library/interfaces/storage/bank.hpp"
#include "library/interfaces/time/clock.hpp"
#include "library/interfaces/time/timer.hpp"
#include "library/interfaces/users/rights.hpp"
#include "library/interfaces/users/user.hpp"
#include "library/kernel/errors.hpp"
#include "library/kernel/system_calls.hpp"
#include "programs/pelmar/pelmar_display.hpp"
#include "programs/pelmar/pelmar_events.hpp"
#include "programs/pelmar/pelmar_surface.hpp"
#include "programs/pelmar/pelmar_windows.hpp"

namespace Vorn::Pelmar::Server {

namespace {

namespace Terminal = Interfaces::Screens::Terminal;
namespace Session_Console = Interfaces::Screens::Session_Console;
namespace Console_Lock = Interfaces::Screens::Console_Lock;
namespace Surface_Opener = Interfaces::Screens::Surface_Opener;
namespace Window_Opener = Interfaces::Screens::Window_Opener;
namespace Restorable = Interfaces::Processes::Restorable;
namespace Serial = Text_Console::Serial;
namespace Terminals = Text_Console::Terminals;
using Text_Console::Screen_Operation;

// Everything the served objects share sits here, reached through State(). Port is declared before
// Screen because members are built in the order of declaration and Screen's initialiser uses Port.
struct Server_State {
    Vorn::Server::Server_Context Context;
    std::array<std::uint8_t, 4096> Invoke_Buffer{};
    // Set by Set_Session and cleared by End_Session. While it is true the opener's caps may be in
    // a session's hands, so the next change of session has to revoke them.
    bool Session_Set = false;
    Surface::Client_Port Port{Caps::Boot_Surface};
    Screen::Surface_Screen Screen{Port, &Serial::Put};
    // The typed input, in a block of unsaved memory (set up by Start), and the lock rules: while
    // locked the console shows the lock grid and typed input belongs to the lock console.
    Terminals::Lock_Rules Input;
    Console Session;
    Console Lock_Console;
    Lock_Object Lock;
    Opener Window_Opener;
};

// The state is a local static, built on the first call, so it does not depend on the order in
// which other files' statics are built.
Server_State& State() {
    static Server_State state;
    return state;
}

Terminals::Console_Discipline& Discipline() {
    return State().Input.Discipline();
}

// A plain function rather than a lambda with captures, as Start hands its address to the input
// rules. It names no grid, whereas Console::Write names the grid of its own console.
void Echo(std::string_view text) {
    State().Screen.Put(text);
}

[[noreturn]] void Refuse(std::string_view message) {
    throw Program_Error(std::string(message));
}

// The grid follows the console's kind and not the lock state, so what the session console writes
// while locked goes to the session grid and not onto the lock grid.
Screen::Grid Grid_Of(const Console& console) {
    return console.Screen == Screen_Kind::Lock_Screen ? Screen::Grid::Lock : Screen::Grid::Session;
}

// The console that reads typed input now, and its identifier in the stub it is attached
// through.
Vorn::Server::Identifier Reading_Console() {
    Server_State& state = State();
    if (state.Input.Locked())
        return Terminal::Server::Identifier_Of(state.Context, state.Lock_Console);
    return Session_Console::Server::Identifier_Of(state.Context, state.Session);
}

// The session going under the lock after a restart, and the lock grid shown.
void Lock_Console_Now() {
    Server_State& state = State();
    state.Input.Lock();
    state.Screen.Show_Lock(true);
}

// The caps of the window opener that were handed to a session stop working: its interface cap
// and, as a session's clients hold them, the method caps and the Window_Opener view made from
// it. The console's own caps stay and are handed to the next session.
void Revoke_Opener() {
    Server_State& state = State();
    // Opener_Cap gives the Surface_Opener interface cap, which is why that interface is missing
    // from the endpoints in the loop below.
    System_Calls::Rescind_Cap(Opener_Cap());
    Surface_Opener::Server::Attached_Table* table = Surface_Opener::Server::Table_Of(state.Context);
    if (table == nullptr)
        return;
    const Vorn::Server::Identifier identifier =
        Surface_Opener::Server::Identifier_Of(state.Context, state.Window_Opener);
    // Has_Instance is asked first, so an endpoint for which this opener has no instance is skipped
    // and no cap is fetched for it.
    for (const std::uint64_t endpoint :
         {Window_Opener::Window_Opener_Interface, Window_Opener::Open_Window_Endpoint,
          Surface_Opener::Open_Surface_Endpoint})
        if (Vorn::Server::Has_Instance(table->Instance, endpoint, identifier))
            System_Calls::Rescind_Cap(
                Vorn::Server::Get_Instance_Cap(table->Instance, endpoint, identifier));
}

// One record of the surface's events. Toggle and resize are only noted; keys go in now.
void Take_Record(const Events::Record& record, bool& toggle, bool& resize) {
    // Take_Events calls this while it is still reading the surface's events. A display switch or a
    // remap here would change the surface in the middle of that reading, so the caller acts on the
    // two flags afterwards. Three resize records in one batch thus end in a single remap.
    switch (record.Kind) {
    case Surface_Events::Key_Event: {
        // A record outside the key type is dropped: no keyboard sends one, and the line
        // discipline would refuse it.
        const std::optional<Keys::Key> key = Events::Key_Of(record);
        if (!key)
            return;
        // The toggle key is caught before the line discipline, so it reaches no reader as typed
        // input, even when the console is locked and the toggle itself will be ignored.
        if (Events::Is_Display_Toggle(*key)) {
            toggle = true;
            return;
        }
        Discipline().Put_Key(*key);
        return;
    }
    case Surface_Events::Pointer_Event:
        Serial::Trace_Line(Events::Pointer_Line(record));
        return;
    case Surface_Events::Resize_Event:
        resize = true;
        return;
    case Surface_Events::Wheel_Event:
        Serial::Trace_Line(Events::Wheel_Line(record));
        return;
    // An unknown kind is passed over, so the records after it are still handled.
    default:
        return;
    }
}

} // namespace

std::string_view Image(Screen_Kind kind) {
    return kind == Screen_Kind::Lock_Screen ? "LOCK_SCREEN" : "SESSION_SCREEN";
}

Vorn::Server::Server_Context& Context() {
    return State().Context;
}

Screen::Surface_Screen& The_Screen() {
    return State().Screen;
}

bool Is_Locked() {
    return State().Input.Locked();
}

Cap Session_Terminal_Cap() {
    return State().Session.Terminal_Cap();
}

Cap Opener_Cap() {
    return State().Window_Opener.Surface_Opener_Cap();
}

// Console --------------------------------------------------------------------------------------

Cap Console::Cap_For(std::uint64_t interface_id) {
    // The stub asked must be the one Start attached the console through: Terminal for the lock
    // console, Session_Console for the session console. The four terminal caps below rely on this
    // choice.
    Server_State& state = State();
    if (Is_Lock_Console())
        return Terminal::Server::Cap_Of(state.Context, *this, interface_id);
    return Session_Console::Server::Cap_Of(state.Context, *this, interface_id);
}

Cap Console::Reader_Cap() {
    return Cap_For(Terminal::Reader_Interface);
}
Cap Console::Writer_Cap() {
    return Cap_For(Terminal::Writer_Interface);
}
Cap Console::Stream_Cap() {
    return Cap_For(Terminal::Stream_Interface);
}
Cap Console::Terminal_Cap() {
    return Cap_For(Terminal::Terminal_Interface);
}
// This cap, Pelmar_Cap and Session_Console_Cap go to the Session_Console stub without looking at
// the kind, since only the session console is attached there.
Cap Console::Lockable_Terminal_Cap() {
    return Session_Console::Server::Cap_Of(
        State().Context, *this,
        Interfaces::Screens::Lockable_Terminal::Lockable_Terminal_Interface);
}
Cap Console::Pelmar_Cap() {
    return Session_Console::Server::Cap_Of(State().Context, *this,
                                           Interfaces::Screens::Pelmar::Pelmar_Interface);
}
Cap Console::Session_Console_Cap() {
    return Session_Console::Server::Cap_Of(State().Context, *this,
                                           Session_Console::Session_Console_Interface);
}
Cap Console::Restorable_Cap() {
    return Restorable::Server::Cap_Of(State().Context, *this, Restorable::Restorable_Interface);
}

// The kind goes along so that the input rules can tell whether this console may read now. The
// context goes along too, as a read may be held until Handle_Surface_Signal wakes it.
std::uint64_t Console::Read(std::span<std::uint8_t> data) {
    Server_State& state = State();
    return state.Input.Read(state.Context, Is_Lock_Console(), data);
}

void Console::Write(std::span<const std::uint8_t> data) {
    // The bytes lie in the invoke buffer, and drawing them makes calls (the damage, the serial
    // line): they are copied first.
    const std::string text(reinterpret_cast<const char*>(data.data()), data.size());
    State().Screen.Put_To(Grid_Of(*this), text);
}

// Columns are a property of the whole screen but rows are asked for by grid, so the two consoles
// can report different heights on the same surface.
Terminal::Terminal_Size Console::Get_Size() {
    const Screen::Surface_Screen& screen = State().Screen;
    return {static_cast<Word>(screen.Columns()), static_cast<Word>(screen.Rows(Grid_Of(*this)))};
}

void Console::Move_Cursor(Word column, Word row) {
    State().Screen.Apply(Grid_Of(*this), Terminals::Move_Cursor(column, row));
}

void Console::Clear() {
    State().Screen.Apply(Grid_Of(*this), Screen_Operation::Clear());
}

void Console::Clear_To_End_Of_Line() {
    State().Screen.Apply(Grid_Of(*this), Screen_Operation::Clear_To_End_Of_Line());
}

void Console::Scroll(std::int32_t lines) {
    State().Screen.Apply(Grid_Of(*this), Terminals::Scroll(lines));
}

void Console::Set_Attributes(bool bold, bool reverse) {
    State().Screen.Apply(Grid_Of(*this), Screen_Operation::Set_Attributes({bold, reverse}));
}

Terminal::Terminal_Key Console::Read_Key() {
    Server_State& state = State();
    return state.Input.Read_Key(state.Context, Is_Lock_Console());
}

// Both consoles share one line discipline, so the line editing and echo switches say which console
// is asking.
void Console::Disable_Line_Editing() {
    State().Input.Switch_Line_Editing(Is_Lock_Console(), false);
}
void Console::Enable_Line_Editing() {
    State().Input.Switch_Line_Editing(Is_Lock_Console(), true);
}
void Console::Enable_Echo() {
    State().Input.Switch_Echo(Is_Lock_Console(), true);
}
void Console::Disable_Echo() {
    State().Input.Switch_Echo(Is_Lock_Console(), false);
}

Console_Lock::Client::Console_Lock_Client Console::Take_Lock() {
    Server_State& state = State();
    // The input rules come first because they may refuse. Their exception then leaves the display
    // untold and no lock client is handed out.
    state.Input.Take_Lock();
    Display::Set_Locking();
    return Console_Lock::Client::Console_Lock_Client::To_Client(state.Lock.Console_Lock_Cap());
}

// Only the caps of the arguments are passed on, here and in the other setters; this console keeps
// no reference to the objects themselves.
void Console::Set_Display_Launch(
    Interfaces::Processes::Launch::Launch_Object& launcher,
    Interfaces::Caps::Bank_Constructor::Bank_Constructor_Object& cap_set) {
    Display::Set_Launch(launcher.Launch_Cap(), cap_set.Bank_Constructor_Cap());
}

void Console::Set_Display_Settings(Interfaces::Common::Tree::Tree_Object& settings) {
    Display::Set_Settings(settings.Tree_Cap());
}

// One session may follow another without an End_Session between them. The old windows are closed
// before the new caps go in, so that closing meets the old session's state.
void Console::Set_Session(Interfaces::Users::User::User_Object& user,
                          Interfaces::Commands::Lookup::Lookup_Object& find_command,
                          Interfaces::Storage::Bank::Bank_Object& bank,
                          Interfaces::Caps::Cap::Cap_Object& rescind_cap) {
    Server_State& state = State();
    Windows::Close_Session();
    Windows::Set_Session_Caps(user.User_Cap(), find_command.Lookup_Cap(), bank.Bank_Cap(),
                              rescind_cap.Cap_Cap());
    // Before the first session Window_Service has refused every caller, so there is no session's
    // opener cap to take back.
    if (state.Session_Set)
        Revoke_Opener();
    state.Session_Set = true;
    // The opener cap is handed over after the revocation; given out earlier, it would be caught by
    // the rescinding meant for the previous session.
    Windows::Set_Window_Service(Opener_Cap());
}

// No session is asked for here or in the service setters that follow: they neither read nor change
// Session_Set.
void Console::Set_System_Services(
    Interfaces::Time::Clock::Clock_Object& clock, Interfaces::Time::Timer::Timer_Object& timer,
    Interfaces::Users::Rights::Rights_Object& rights,
    Interfaces::Files::Fixed_Directory::Fixed_Directory_Object& system_directory) {
    Windows::Set_System_Services(clock.Clock_Cap(), timer.Timer_Cap(), rights.Rights_Cap(),
                                 system_directory.Fixed_Directory_Cap());
}

void Console::Set_Network_Services(
    Interfaces::Network::Remote_Hosts::Remote_Hosts_Object& remote_hosts,
    Interfaces::Network::Status::Status_Object& status) {
    Windows::Set_Network_Services(remote_hosts.Remote_Hosts_Cap(), status.Status_Cap());
}

void Console::Set_Resolver(Interfaces::Network::Resolver::Resolver_Object& resolver) {
    Windows::Set_Resolver(resolver.Resolver_Cap());
}

void Console::Set_Http(Interfaces::Network::Http::Http_Object& http) {
    Windows::Set_Http(http.Http_Cap());
}

void Console::Set_System_Statistics(
    Interfaces::Processes::System_Statistics::System_Statistics_Object& statistics) {
    Windows::Set_System_Statistics(statistics.System_Statistics_Cap());
}

void Console::Set_Observing(Interfaces::Processes::Observing::Observing_Object& observing) {
    Windows::Set_Observing(observing.Observing_Cap());
}

// Windows are closed even when no session is set, so a second call repeats only that step and
// leaves the opener's caps alone.
void Console::End_Session() {
    Server_State& state = State();
    Windows::Close_Session();
    if (!state.Session_Set)
        return;
    // The flag falls only after the revocation. If rescinding raises, Session_Set stays true and
    // the next End_Session or Set_Session tries again.
    Revoke_Opener();
    state.Session_Set = false;
}

Window_Opener::Client::Window_Opener_Client Console::Window_Service() {
    if (!State().Session_Set)
        Refuse(No_Session);
    // The client is a Window_Opener, but it is built on the Surface_Opener cap, the same one that
    // Revoke_Opener rescinds when the session ends.
    return Window_Opener::Client::Window_Opener_Client::To_Client(Opener_Cap());
}

void Console::Run_Start_Script() {
    if (!Windows::Signed_In())
        Refuse(No_Session);
    // The script's terminal is set before the script runs, so the session console is already in
    // place when it starts.
    Windows::Set_Console_Terminal(Session_Terminal_Cap());
    Windows::Run_Start_Script();
}

void Console::Restored() {
    Server_State& state = State();
    // The line discipline is reset before the lock goes on, so the lock console starts from a
    // fresh one.
    Discipline().Reset();
    // The test is Lock_Given and not Locked: once the lock has been given out, the console comes
    // back locked even if it was unlocked before the restart.
    if (state.Input.Lock_Given())
        Lock_Console_Now();
    Serial::Start(Caps::Boot_Options, Caps::Serial_Data, Caps::Serial_Status);
}

// Lock_Object ----------------------------------------------------------------------------------

Cap Lock_Object::Console_Lock_Cap() {
    return Console_Lock::Server::Cap_Of(State().Context, *this,
                                        Console_Lock::Console_Lock_Interface);
}

Terminal::Client::Terminal_Client Lock_Object::Lock_Terminal() {
    // Lock_Console has the kind Lock_Screen, so Terminal_Cap goes through Cap_For to the Terminal
    // stub.
    return Terminal::Client::Terminal_Client::To_Client(State().Lock_Console.Terminal_Cap());
}

bool Lock_Object::Is_Locked() {
    return State().Input.Locked();
}

void Lock_Object::Unlock() {
    Server_State& state = State();
    // When the rules report false, neither the screen nor the display is touched. Otherwise input
    // has already changed hands by the time the session grid is shown again.
    if (!state.Input.Unlock())
        return;
    state.Screen.Show_Lock(false);
    Display::Unlock_Display();
}

// Opener ---------------------------------------------------------------------------------------

Cap Opener::Window_Opener_Cap() {
    // The narrower Window_Opener cap also comes from the Surface_Opener stub, the only one the
    // opener is attached to.
    return Surface_Opener::Server::Cap_Of(State().Context, *this,
                                          Window_Opener::Window_Opener_Interface);
}

void Opener::Open_Window() {
    Windows::Open_Window();
}

Cap Opener::Surface_Opener_Cap() {
    return Surface_Opener::Server::Cap_Of(State().Context, *this,
                                          Surface_Opener::Surface_Opener_Interface);
}

Interfaces::Screens::Surface::Client::Surface_Client Opener::Open_Surface() {
    return Interfaces::Screens::Surface::Client::Surface_Client::To_Client(Windows::Open_Surface());
}

// Surface events -------------------------------------------------------------------------------

void Handle_Surface_Signal() {
    Server_State& state = State();
    bool toggle = false;
    bool resize = false;
    // One record's failure (its echo, its trace line) loses no other record.
    Events::Take_Events(
        [&](std::span<std::uint8_t> buffer) { return state.Screen.Read_Events(buffer); },
        [&](const Events::Record& record) { Take_Record(record, toggle, resize); });
    try {
        // A toggle while locked is dropped, not kept for later, and a resize from the same batch
        // is then still carried out. When unlocked, a toggle takes the place of the resize.
        if (toggle && !state.Input.Locked()) {
            const bool was_on = Display::Is_On_Display();
            Display::Toggle_Display();
            // The script runs only on a move from off to on. Going back, was_on is true; after a
            // switch that did not take effect, Is_On_Display is still false.
            if (!was_on && Display::Is_On_Display())
                Windows::Run_Start_Script();
        } else if (resize) {
            state.Screen.Remap();
        }
    } catch (const std::exception&) {
        // A surface that cannot be mapped again leaves a screen that draws nothing until the
        // next mapping; the text stays in the grids.
    }
    // This stands outside the try so that keys from this batch reach a held read even when the
    // switch or remap failed. The reading console is looked up last, after any change above.
    state.Input.Wake_Reader(state.Context, Reading_Console());
}

// Start ----------------------------------------------------------------------------------------

void Start() {
    Server_State& state = State();
    // The buffer is registered before anything is attached or served, as the bytes of incoming
    // calls lie in it.
    System_Calls::Use_Buffer(state.Invoke_Buffer.data(), state.Invoke_Buffer.size());
    state.Input.Start(&Echo);
    // Without its surface the console still serves, mirrored on the serial line, and draws
    // nothing until a surface is mapped.
    bool attached = true;
    try {
        state.Screen.Attach(Caps::Boot_Surface);
    } catch (const std::exception&) {
        attached = false;
    }
    // The kind must be set before any cap of this console is asked for: Cap_For and Grid_Of both
    // read it, and its default would make this a second session console.
    state.Lock_Console.Screen = Screen_Kind::Lock_Screen;
    // Only the session console is published. The other objects are reached from it: Take_Lock
    // leads to the lock and its terminal, Window_Service to the opener.
    Session_Console::Server::Attach_And_Publish(state.Context, state.Session);
    Terminal::Server::Attach(state.Context, state.Lock_Console);
    Console_Lock::Server::Attach(state.Context, state.Lock);
    Restorable::Server::Attach(state.Context, state.Session);
    Surface_Opener::Server::Attach(state.Context, state.Window_Opener);
    // The handler is in place before the surface learns the signal cap, so no surface signal can
    // arrive without one.
    Vorn::Server::Set_Signal_Handler(state.Context, Surface_Signal, &Handle_Surface_Signal);
    const Cap surface_signal = System_Calls::Create_Signal_Cap(Surface_Signal);
    bool notified = false;
    // A signal cap of 0 means none was made. The console then starts without surface events, just
    // as it does when Set_Notify_Cap raises below.
    if (attached && surface_signal != 0) {
        try {
            state.Screen.Set_Notify_Cap(surface_signal);
            notified = true;
        } catch (const std::exception&) {
        }
    }
    Vorn::Server::Set_Signal_Handler(state.Context, Window_Signal, &Windows::Handle_Signal);
    Display::Set_Request_Signal(System_Calls::Create_Signal_Cap(Window_Signal));
    // Events the surface took before it had the signal cap are not signalled again.
    if (notified)
        Handle_Surface_Signal();
    // This call does not return, so all attaching and handler setting has to be finished above it.
    Vorn::Server::Start_Server(state.Context);
}

} // namespace Vorn::Pelmar::Server
