// Oskel.Server: the consoles' terminal operations, the lock rules, keys from the keyboard and
// the return from a restart.
#include "programs/oskel/oskel_server.hpp"

#include <array>
#include <string>

#include "library/console/keys.hpp"
#include "library/console/text_console_serial.hpp"
#include "library/console/text_console_terminals.hpp"
#include "library/interfaces/devices/event_source_client.hpp"
#include "library/kernel/system_calls.hpp"
#include "library/server/server.hpp"
#include "programs/oskel/oskel_screen.hpp"
#include "programs/oskel/oskel_vga.hpp"

namespace Vorn::Oskel::Server {

namespace {

namespace Screens = Interfaces::Screens;
namespace Terminal = Interfaces::Screens::Terminal;
namespace Lockable_Terminal = Interfaces::Screens::Lockable_Terminal;
namespace Console_Lock = Interfaces::Screens::Console_Lock;
namespace Event_Listener = Interfaces::Devices::Event_Listener;
namespace Event_Source = Interfaces::Devices::Event_Source;
namespace Restorable = Interfaces::Processes::Restorable;
namespace Terminals = Text_Console::Terminals;
using Text_Console::Screen_Operation;

struct Server_State {
    Vorn::Server::Server_Context Context;
    std::array<std::uint8_t, 4096> Invoke_Buffer{};
    Vga::Vga_Hardware Hardware{Caps::Text_Page, Caps::Crt, Caps::Crt_Data};
    Screen::Vga_Screen Screen{Hardware, &Text_Console::Serial::Put};
    // The typed input, in a block of unsaved memory (set up by Start), and the lock rules: while
    // locked the console shows the lock grid and the keyboard belongs to the lock console.
    Terminals::Lock_Rules Input;
    Console Session;
    Console Lock_Console;
    Lock_Object Lock;
};

Server_State& State() {
    static Server_State state;
    return state;
}

void Echo(std::string_view text) {
    State().Screen.Put(text);
}

Screen::Grid Grid_Of(const Console& console) {
    return console.Screen == Screen_Kind::Lock_Screen ? Screen::Grid::Lock : Screen::Grid::Session;
}

// The console that owns the keyboard, and its identifier in the stub it is attached through.
Vorn::Server::Identifier Keyboard_Owner() {
    Server_State& state = State();
    if (state.Input.Locked())
        return Terminal::Server::Identifier_Of(state.Context, state.Lock_Console);
    return Lockable_Terminal::Server::Identifier_Of(state.Context, state.Session);
}

// The session going under the lock, and the lock grid shown.
void Lock_Console_Now() {
    Server_State& state = State();
    state.Input.Lock();
    state.Screen.Show_Lock(true);
}

} // namespace

std::string_view Image(Screen_Kind kind) {
    return kind == Screen_Kind::Lock_Screen ? "LOCK_SCREEN" : "SESSION_SCREEN";
}

// Console --------------------------------------------------------------------------------------

Cap Console::Cap_For(std::uint64_t interface_id) {
    Server_State& state = State();
    if (Is_Lock_Console())
        return Terminal::Server::Cap_Of(state.Context, *this, interface_id);
    return Lockable_Terminal::Server::Cap_Of(state.Context, *this, interface_id);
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
Cap Console::Lockable_Terminal_Cap() {
    return Lockable_Terminal::Server::Cap_Of(State().Context, *this,
                                             Lockable_Terminal::Lockable_Terminal_Interface);
}
Cap Console::Event_Listener_Cap() {
    return Event_Listener::Server::Cap_Of(State().Context, *this,
                                          Event_Listener::Event_Listener_Interface);
}
Cap Console::Restorable_Cap() {
    return Restorable::Server::Cap_Of(State().Context, *this, Restorable::Restorable_Interface);
}

std::uint64_t Console::Read(std::span<std::uint8_t> data) {
    Server_State& state = State();
    return state.Input.Read(state.Context, Is_Lock_Console(), data);
}

void Console::Write(std::span<const std::uint8_t> data) {
    // The bytes lie in the invoke buffer, and drawing them makes calls (the cursor, the serial
    // line): they are copied first.
    const std::string text(reinterpret_cast<const char*>(data.data()), data.size());
    State().Screen.Put_To(Grid_Of(*this), text);
}

Terminal::Terminal_Size Console::Get_Size() {
    return {Screen::Columns, Screen::Rows};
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
    state.Input.Take_Lock();
    return Console_Lock::Client::Console_Lock_Client::To_Client(state.Lock.Console_Lock_Cap());
}

void Console::Handle_Event(Word word) {
    // A word whose code lies outside the key type is dropped here: the line discipline would
    // refuse it, and the keyboard would get an error for a key nobody can type.
    const Keys::Key key = Keys::From_Word(word);
    if (!Keys::Valid(key))
        return;
    Server_State& state = State();
    state.Input.Discipline().Put_Key(key);
    state.Input.Wake_Reader(state.Context, Keyboard_Owner());
}

void Console::Restored() {
    Server_State& state = State();
    state.Input.Discipline().Reset();
    if (state.Input.Lock_Given()) {
        state.Screen.Map_Text_Buffer();
        Lock_Console_Now();
    } else {
        state.Screen.Remap();
    }
    Text_Console::Serial::Start(Caps::Boot_Options, Caps::Serial_Data, Caps::Serial_Status);
}

// Lock_Object ----------------------------------------------------------------------------------

Cap Lock_Object::Console_Lock_Cap() {
    return Console_Lock::Server::Cap_Of(State().Context, *this,
                                        Console_Lock::Console_Lock_Interface);
}

Terminal::Client::Terminal_Client Lock_Object::Lock_Terminal() {
    return Terminal::Client::Terminal_Client::To_Client(State().Lock_Console.Terminal_Cap());
}

bool Lock_Object::Is_Locked() {
    return State().Input.Locked();
}

void Lock_Object::Unlock() {
    Server_State& state = State();
    if (!state.Input.Unlock())
        return;
    state.Screen.Show_Lock(false);
}

// Start ----------------------------------------------------------------------------------------

void Start() {
    Server_State& state = State();
    System_Calls::Use_Buffer(state.Invoke_Buffer.data(), state.Invoke_Buffer.size());
    state.Input.Start(&Echo);
    state.Screen.Map_Text_Buffer();
    state.Lock_Console.Screen = Screen_Kind::Lock_Screen;
    Lockable_Terminal::Server::Attach_And_Publish(state.Context, state.Session);
    Terminal::Server::Attach(state.Context, state.Lock_Console);
    Console_Lock::Server::Attach(state.Context, state.Lock);
    Event_Listener::Server::Attach(state.Context, state.Session);
    Restorable::Server::Attach(state.Context, state.Session);
    // A keyboard that is missing or refuses the listener leaves a console that shows its
    // output and takes no keys; it does not end the console.
    try {
        Event_Source::Client::Event_Source_Client keyboard(Caps::Keyboard);
        keyboard.Add_Listener(state.Session);
    } catch (const std::exception&) {
    }
    Vorn::Server::Start_Server(state.Context);
}

} // namespace Vorn::Oskel::Server
