// Terminal_Server: the window terminal's terminal operations, its surface's events, the start of
// the session and the end of the window.
#include "programs/durnis/terminal_server.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "library/console/keys.hpp"
#include "library/console/text_console_terminals.hpp"
#include "library/interfaces/commands/lookup_client.hpp"
#include "library/interfaces/core/session_client.hpp"
#include "library/interfaces/processes/launch_client.hpp"
#include "library/interfaces/storage/bank_client.hpp"
#include "library/kernel/errors.hpp"
#include "library/kernel/system_calls.hpp"
#include "library/kernel/system_calls_own_bank.hpp"
#include "library/server/server.hpp"
#include "programs/pelmar/pelmar_events.hpp"
#include "programs/pelmar/pelmar_screen.hpp"
#include "programs/pelmar/pelmar_surface.hpp"

namespace Vorn::Core::Durnis::Terminal_Server {

namespace {

namespace SC = System_Calls;
namespace Terminal = Interfaces::Screens::Terminal;
namespace Resource = Interfaces::Common::Resource;
namespace Events = Pelmar::Events;
using Interfaces::Storage::Bank::Client::Bank_Client;
namespace Terminals = Text_Console::Terminals;
using Text_Console::Screen_Operation;

// Names the signal in two places that must agree: the handler's registration and the signal cap
// given to the screen.
constexpr int Surface_Signal = 8;

// Everything the served objects, the signal handler and the loop share. Members are built in the
// order declared, so Port must stay above Screen, which is constructed on it.
struct Server_State {
    Vorn::Server::Server_Context Context;
    std::array<std::uint8_t, 4096> Invoke_Buffer{};
    Pelmar::Surface::Client_Port Port;
    Pelmar::Screen::Surface_Screen Screen{Port, nullptr};
    // The typed input, in a block of unsaved memory (set up by Start_Session).
    std::optional<Terminals::Console_Discipline> Discipline;
    Terminal_Object Terminal;
    Window_Object Window;
    // The bank the session runs in, below the terminal's own.
    bool Have_Session_Bank = false;
    Bank_Client Session_Bank;
    // The window was released: the loop ends after this call's answer.
    bool Ending = false;
};

Server_State& State() {
    static Server_State state;
    return state;
}

// Valid only after Start_Session has filled the optional; there is no check here, and reading it
// empty would be undefined behaviour.
Terminals::Console_Discipline& Discipline() {
    return *State().Discipline;
}

// The line discipline's echo hook: typed text is drawn on the same screen as the output of Write.
void Echo(std::string_view text) {
    State().Screen.Put(text);
}

void Apply(const Screen_Operation& operation) {
    State().Screen.Apply(operation);
}

// The surface given back; nothing stops the end.
void Release_Surface() {
    try {
        State().Screen.Release_Surface();
    } catch (const std::exception&) {
    }
}

// The session's bank destroyed (the session and all it started end), then the program.
[[noreturn]] void End() {
    // The surface is not released here. The close path and Window_Object::Release do that before
    // control arrives.
    Server_State& state = State();
    if (state.Have_Session_Bank) {
        try {
            state.Session_Bank.Destroy();
        } catch (const std::exception&) {
        }
        state.Have_Session_Bank = false;
    }
    SC::exit(0);
}

// Keys go into the line discipline at once, in order, while close and resize are only noted. The
// handler acts on those after the whole batch, so two resizes in one batch cost a single remap.
void Take_Record(const Events::Record& record, bool& close, bool& resize) {
    switch (record.Kind) {
    // Both modifier bits must be set for a key to be dropped. With modifiers 6 (Ctrl and Alt) the
    // key is skipped; with 2 (Ctrl alone) it goes on to the session.
    case Surface_Events::Key_Event: {
        // Ctrl+Alt keys are the display server's.
        if ((record.Word_2 & (Keys::Control | Keys::Alt)) == (Keys::Control | Keys::Alt))
            return;
        // A record outside the key type comes from no keyboard; the line discipline would refuse
        // it, and the records after it must not be lost.
        const std::optional<Keys::Key> key = Events::Key_Of(record);
        if (key)
            Discipline().Put_Key(*key);
        return;
    }
    case Surface_Events::Resize_Event:
        resize = true;
        return;
    case Surface_Events::Close_Event:
        close = true;
        return;
    default:
        return;
    }
}

} // namespace

// Terminal_Object ------------------------------------------------------------------------------

Cap Terminal_Object::Reader_Cap() {
    // This and the next three caps name the same object under different interfaces, so all their
    // holders share one screen and one line discipline.
    return Terminal::Server::Cap_Of(State().Context, *this, Terminal::Reader_Interface);
}
Cap Terminal_Object::Writer_Cap() {
    return Terminal::Server::Cap_Of(State().Context, *this, Terminal::Writer_Interface);
}
Cap Terminal_Object::Stream_Cap() {
    return Terminal::Server::Cap_Of(State().Context, *this, Terminal::Stream_Interface);
}
Cap Terminal_Object::Terminal_Cap() {
    return Terminal::Server::Cap_Of(State().Context, *this, Terminal::Terminal_Interface);
}

// Never waits inside the call, because the keys it would wait for arrive through
// Handle_Surface_Events on the same loop. Without input the request is held, and the handler
// unblocks it once the discipline has some.
std::uint64_t Terminal_Object::Read(std::span<std::uint8_t> data) {
    if (Discipline().Has_Input())
        return Discipline().Read(std::span(reinterpret_cast<char*>(data.data()), data.size()));
    // The buffer is cleared so that no earlier bytes are left in it. The 0 returned below is a
    // placeholder for the held request, not an end of input.
    std::fill(data.begin(), data.end(), std::uint8_t{0});
    Vorn::Server::Block_Current_Request(State().Context);
    return 0;
}

void Terminal_Object::Write(std::span<const std::uint8_t> data) {
    // The bytes lie in the invoke buffer, and drawing them makes calls: they are copied first.
    const std::string text(reinterpret_cast<const char*>(data.data()), data.size());
    State().Screen.Put(text);
}

// The size in character cells, read from the screen on each call, so it changes after a remap.
// With cells of 8 by 16 pixels, a window of 160 by 100 has 20 columns and 6 whole rows.
Terminal::Terminal_Size Terminal_Object::Get_Size() {
    const Pelmar::Screen::Surface_Screen& screen = State().Screen;
    return {static_cast<Word>(screen.Columns()),
            static_cast<Word>(screen.Rows(Pelmar::Screen::Grid::Session))};
}

// The caller may pass any Word, even 0xFFFFFFFF; the values go unchecked to
// Terminals::Move_Cursor, which builds the operation.
void Terminal_Object::Move_Cursor(Word column, Word row) {
    Apply(Terminals::Move_Cursor(column, row));
}

void Terminal_Object::Clear() {
    Apply(Screen_Operation::Clear());
}

void Terminal_Object::Clear_To_End_Of_Line() {
    Apply(Screen_Operation::Clear_To_End_Of_Line());
}

void Terminal_Object::Scroll(std::int32_t lines) {
    Apply(Terminals::Scroll(lines));
}

void Terminal_Object::Set_Attributes(bool bold, bool reverse) {
    Apply(Screen_Operation::Set_Attributes({bold, reverse}));
}

// Line editing is tested first, so a caller in the wrong mode gets an error at once instead of
// being held. With no key waiting the request is held as in Read, but on its own endpoint, and the
// empty key is a placeholder.
Terminal::Terminal_Key Terminal_Object::Read_Key() {
    if (Discipline().Line_Editing())
        throw Program_Error(std::string(Line_Editing_On));
    if (!Discipline().Has_Key()) {
        Vorn::Server::Block_Current_Request(State().Context);
        return {};
    }
    const Keys::Key key = Discipline().Read_Key();
    return {key.Code, key.Modifiers};
}

// These four switches change the one shared discipline, so a change made through one cap holds for
// every user of the terminal.
void Terminal_Object::Disable_Line_Editing() {
    Discipline().Set_Line_Editing(false);
}
void Terminal_Object::Enable_Line_Editing() {
    Discipline().Set_Line_Editing(true);
}
void Terminal_Object::Enable_Echo() {
    Discipline().Set_Echo(true);
}
void Terminal_Object::Disable_Echo() {
    Discipline().Set_Echo(false);
}

// Window_Object --------------------------------------------------------------------------------

Cap Window_Object::Resource_Cap() {
    return Resource::Server::Cap_Of(State().Context, *this, Resource::Resource_Interface);
}

// Only sets a flag, because calling End here would exit before the caller had its answer. Serve
// sees the flag when Receive_Message returns.
void Window_Object::Release() {
    Release_Surface();
    State().Ending = true;
}

// The session ----------------------------------------------------------------------------------

void Start_Session(Cap surface, const Session_Caps& caps) {
    Server_State& state = State();
    SC::Use_Buffer(state.Invoke_Buffer.data(), state.Invoke_Buffer.size());
    // Filled before the terminal is attached and the handler registered, as both use Discipline()
    // unchecked.
    state.Discipline.emplace(Terminals::State_Block(), Terminals::Echo_Hooks{&Echo});
    state.Screen.Attach(surface);
    Terminal::Server::Attach(state.Context, state.Terminal);
    Resource::Server::Attach(state.Context, state.Window);
    // The handler is in place before the screen gets the cap that raises its signal.
    Vorn::Server::Set_Signal_Handler(state.Context, Surface_Signal, &Handle_Surface_Events);
    state.Screen.Set_Notify_Cap(SC::Create_Signal_Cap(Surface_Signal));

    // Outside the try block: a failed lookup leaves nothing of the session to undo.
    Interfaces::Commands::Lookup::Client::Lookup_Client finder(caps.Find_Command);
    auto launcher = finder.Find("session");
    Cap launch = 0;
    try {
        Bank_Client own(SC::Own_Bank::Cap());
        auto sub_bank = own.Create_Sub_Bank(0, 0);
        state.Session_Bank.Initialize(sub_bank.Get_Interface());
        // Set only once the client holds the new bank, so that neither the cleanup below nor End
        // destroys a bank that was never made.
        state.Have_Session_Bank = true;
        const Cap window = state.Window.Resource_Cap();
        const Cap terminal = state.Terminal.Terminal_Cap();
        // Launching into the sub-bank is what lets End stop the session and all it started by
        // destroying one bank.
        launch = launcher.Launch_Command(state.Session_Bank.Get_Interface());
        // The caps are matched by position and share one type, so two swapped arguments would
        // still compile.
        Core::Session_Client::Launch(
            launch, SC::Create_Endpoint_Capability(), SC::Rescind_Cap_Capability(),
            SC::Create_Signal_Capability(), caps.Find_Command, terminal, caps.Clock, caps.Timer,
            caps.Rights, caps.System_Directory, caps.Remote_Hosts, caps.Status, caps.Resolver,
            caps.HTTP, caps.System_Statistics, caps.Observing, caps.Window_Service, caps.User,
            window, true, Start_File);
    } catch (...) {
        // Nothing of the session stays behind a failed start.
        if (launch != 0)
            SC::Delete_Cap(launch);
        launcher.Close();
        if (state.Have_Session_Bank) {
            try {
                // An error from destroying the bank is swallowed, so the rethrow below carries the
                // failure that stopped the start.
                state.Session_Bank.Destroy();
            } catch (const std::exception&) {
            }
            state.Session_Bank.Close();
            state.Have_Session_Bank = false;
        }
        throw;
    }
    // Only the launch cap and the launcher are given up; the session's bank is kept for End.
    SC::Delete_Cap(launch);
    launcher.Close();
}

// Surface events -------------------------------------------------------------------------------

void Handle_Surface_Events() {
    Server_State& state = State();
    bool close = false;
    bool resize = false;
    Events::Take_Events(
        [&](std::span<std::uint8_t> buffer) { return state.Screen.Read_Events(buffer); },
        [&](const Events::Record& record) { Take_Record(record, close, resize); });
    // A close wins over everything else in the batch: End does not return, so no remap is done and
    // no held read is unblocked.
    if (close) {
        Release_Surface();
        End();
    }
    if (resize) {
        try {
            state.Screen.Remap();
        } catch (const std::exception&) {
            // The screen draws nothing until the next mapping; the text stays.
        }
    }
    // Read and Read_Key hold their callers on separate endpoints, so each is tested and unblocked
    // by itself.
    if (Discipline().Has_Input())
        Vorn::Server::Unblock_Endpoint(state.Context, Terminal::Read_Endpoint);
    if (Discipline().Has_Key())
        Vorn::Server::Unblock_Endpoint(state.Context, Terminal::Read_Key_Endpoint);
}

void Serve() {
    // Ending is tested between messages only, which lets a Release be answered first. An exception
    // from the loop also leads to End, so the session's bank is destroyed on that path too.
    Server_State& state = State();
    try {
        while (!state.Ending)
            Vorn::Server::Receive_Message(state.Context);
    } catch (const std::exception&) {
    }
    End();
}

} // namespace Vorn::Core::Durnis::Terminal_Server
