// Oskel.Server: the consoles' terminal operations, the lock rules, keys from the keyboard and
// the return from a restart.
#include "programs/oskel/oskel_server.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "library/console/keys.hpp"
#include "library/console/text_console_line_discipline.hpp"
#include "library/console/text_console_serial.hpp"
#include "library/console/trace.hpp"
#include "library/interfaces/devices/event_source_client.hpp"
#include "library/kernel/errors.hpp"
#include "library/kernel/system_calls.hpp"
#include "library/memory/unsaved_memory.hpp"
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
using Text_Console::Screen_Operation;

constexpr std::int64_t Most_Scroll = 65536;
constexpr Word Most_Position = 0xFFFF;

struct Discipline_Hooks {
    void Echo_Output(std::string_view text);
    void Trace_Event(std::string_view text) { Trace::Event(text); }
};
using Line_Discipline = Text_Console::Line_Discipline<Discipline_Hooks>;

struct Server_State {
    Vorn::Server::Server_Context Context;
    std::array<std::uint8_t, 4096> Invoke_Buffer{};
    // The console shows the lock grid and the keyboard belongs to the lock console.
    bool Locked = false;
    // Take_Lock has handed the lock out; never cleared.
    bool Lock_Given = false;
    // The session console's switches, kept while locked.
    bool Saved_Echo = false;
    bool Saved_Line_Editing = false;
    Vga::Vga_Hardware Hardware{Caps::Text_Page, Caps::Crt, Caps::Crt_Data};
    Screen::Vga_Screen Screen{Hardware, &Text_Console::Serial::Put};
    // The typed input, in a block of unsaved memory (set up by Start).
    std::optional<Line_Discipline> Discipline;
    Console Session;
    Console Lock_Console;
    Lock_Object Lock;
};

Server_State& State() {
    static Server_State state;
    return state;
}

Line_Discipline& Discipline() {
    return *State().Discipline;
}

void Discipline_Hooks::Echo_Output(std::string_view text) {
    State().Screen.Put(text);
}

[[noreturn]] void Refuse(std::string_view message) {
    throw Program_Error(std::string(message));
}

Screen::Grid Grid_Of(const Console& console) {
    return console.Screen == Screen_Kind::Lock_Screen ? Screen::Grid::Lock : Screen::Grid::Session;
}

// The block of 6144 bytes the line discipline keeps typed input in, out of every checkpoint.
// Should no unsaved segment be had, the console still runs on a block of ordinary memory, and
// Reset drops what a checkpoint kept of it (with its trace event).
std::span<std::uint8_t, Text_Console::Line_Discipline_State_Size> State_Block() {
    try {
        const std::uintptr_t address =
            Unsaved_Memory::Allocate(Text_Console::Line_Discipline_State_Size);
        return std::span<std::uint8_t, Text_Console::Line_Discipline_State_Size>(
            reinterpret_cast<std::uint8_t*>(address), Text_Console::Line_Discipline_State_Size);
    } catch (const std::exception&) {
        static std::array<std::uint8_t, Text_Console::Line_Discipline_State_Size> ordinary{};
        return ordinary;
    }
}

// The console that owns the keyboard, and its identifier in the stub it is attached through.
Vorn::Server::Identifier Keyboard_Owner() {
    Server_State& state = State();
    if (state.Locked)
        return Terminal::Server::Identifier_Of(state.Context, state.Lock_Console);
    return Lockable_Terminal::Server::Identifier_Of(state.Context, state.Session);
}

// The echo and line-editing flags of a session going under the lock, or coming back.
void Lock_Console_Now() {
    Server_State& state = State();
    if (!state.Locked) {
        state.Saved_Line_Editing = Discipline().Line_Editing();
        state.Saved_Echo = Discipline().Echo();
        state.Locked = true;
    }
    Discipline().Set_Line_Editing(true);
    Discipline().Set_Echo(true);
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
    std::fill(data.begin(), data.end(), std::uint8_t{0});
    if (state.Locked && !Is_Lock_Console()) {
        Vorn::Server::Block_Current_Request(state.Context);
        return 0;
    }
    if (!state.Locked && Is_Lock_Console())
        Refuse(Not_Locked);
    if (!Discipline().Has_Input()) {
        Vorn::Server::Block_Current_Request(state.Context);
        return 0;
    }
    return Discipline().Read(std::span(reinterpret_cast<char*>(data.data()), data.size()));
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
    State().Screen.Apply(
        Grid_Of(*this),
        Screen_Operation::Move_Cursor(static_cast<std::int32_t>(std::min(column, Most_Position)),
                                      static_cast<std::int32_t>(std::min(row, Most_Position))));
}

void Console::Clear() {
    State().Screen.Apply(Grid_Of(*this), Screen_Operation::Clear());
}

void Console::Clear_To_End_Of_Line() {
    State().Screen.Apply(Grid_Of(*this), Screen_Operation::Clear_To_End_Of_Line());
}

void Console::Scroll(std::int32_t lines) {
    const auto clamped =
        static_cast<std::int32_t>(std::clamp<std::int64_t>(lines, -Most_Scroll, Most_Scroll));
    State().Screen.Apply(Grid_Of(*this), Screen_Operation::Scroll(clamped));
}

void Console::Set_Attributes(bool bold, bool reverse) {
    State().Screen.Apply(Grid_Of(*this), Screen_Operation::Set_Attributes({bold, reverse}));
}

Terminal::Terminal_Key Console::Read_Key() {
    Server_State& state = State();
    if (state.Locked && !Is_Lock_Console()) {
        if (state.Saved_Line_Editing)
            Refuse(Line_Editing_On);
        Vorn::Server::Block_Current_Request(state.Context);
        return {};
    }
    if (!state.Locked && Is_Lock_Console())
        Refuse(Not_Locked);
    if (Discipline().Line_Editing())
        Refuse(Line_Editing_On);
    if (!Discipline().Has_Key()) {
        Vorn::Server::Block_Current_Request(state.Context);
        return {};
    }
    const Keys::Key key = Discipline().Read_Key();
    return {key.Code, key.Modifiers};
}

void Console::Switch_Echo(bool on) {
    Server_State& state = State();
    if (!state.Locked) {
        if (!Is_Lock_Console())
            Discipline().Set_Echo(on);
        return;
    }
    if (Is_Lock_Console())
        Discipline().Set_Echo(on);
    else
        state.Saved_Echo = on;
}

void Console::Switch_Line_Editing(bool on) {
    Server_State& state = State();
    if (!state.Locked) {
        if (!Is_Lock_Console())
            Discipline().Set_Line_Editing(on);
        return;
    }
    if (Is_Lock_Console())
        Discipline().Set_Line_Editing(on);
    else
        state.Saved_Line_Editing = on;
}

void Console::Disable_Line_Editing() {
    Switch_Line_Editing(false);
}
void Console::Enable_Line_Editing() {
    Switch_Line_Editing(true);
}
void Console::Enable_Echo() {
    Switch_Echo(true);
}
void Console::Disable_Echo() {
    Switch_Echo(false);
}

Console_Lock::Client::Console_Lock_Client Console::Take_Lock() {
    Server_State& state = State();
    if (state.Lock_Given)
        Refuse(Lock_Taken);
    state.Lock_Given = true;
    return Console_Lock::Client::Console_Lock_Client::To_Client(state.Lock.Console_Lock_Cap());
}

void Console::Handle_Event(Word word) {
    // A word whose code lies outside the key type is dropped here: the line discipline would
    // refuse it, and the keyboard would get an error for a key nobody can type.
    const Keys::Key key = Keys::From_Word(word);
    if (!Keys::Valid(key))
        return;
    Discipline().Put_Key(key);
    Server_State& state = State();
    const Vorn::Server::Identifier owner = Keyboard_Owner();
    if (Discipline().Has_Input())
        Vorn::Server::Unblock(state.Context, Terminal::Read_Endpoint, owner);
    if (Discipline().Has_Key())
        Vorn::Server::Unblock(state.Context, Terminal::Read_Key_Endpoint, owner);
}

void Console::Restored() {
    Server_State& state = State();
    Discipline().Reset();
    if (state.Lock_Given) {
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
    return State().Locked;
}

void Lock_Object::Unlock() {
    Server_State& state = State();
    if (!state.Locked)
        return;
    state.Locked = false;
    Discipline().Reset();
    Discipline().Set_Line_Editing(state.Saved_Line_Editing);
    Discipline().Set_Echo(state.Saved_Echo);
    state.Screen.Show_Lock(false);
}

// Start ----------------------------------------------------------------------------------------

void Start() {
    Server_State& state = State();
    System_Calls::Use_Buffer(state.Invoke_Buffer.data(), state.Invoke_Buffer.size());
    state.Discipline.emplace(State_Block());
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
