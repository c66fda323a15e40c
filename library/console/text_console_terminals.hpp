// Text_Console.Terminals: what the consoles that serve terminals on one line discipline share. The
// discipline's hooks and its block of unsaved memory, the terminal operations' bounds, and the
// lock rules of a console with two terminals: the session console, which the system's users type
// at, and the lock console, whose reads are served only while the console is locked.
//
// The console is locked only when it comes back from a restart after its lock was handed out:
// then typed input belongs to the lock console until the lock's holder unlocks it. While locked,
// the session's echo and line-editing switches are kept aside and set on the live discipline
// again when it is unlocked.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "library/console/text_console_line_discipline.hpp"
#include "library/console/text_console_screens.hpp"
#include "library/interfaces/screens/terminal.hpp"
#include "library/kernel/invocation.hpp"
#include "library/server/server.hpp"

namespace Vorn::Text_Console::Terminals {

using Invocation::Word;

// Refusals, each a Program_Error with its message; the stub that carried the call answers it
// EXCEPTION_RAISED.
inline constexpr std::string_view Not_Locked = "the console is not locked";
inline constexpr std::string_view Line_Editing_On = "line editing is on";
inline constexpr std::string_view Lock_Taken = "the lock has been taken";

// The line discipline's hooks in a console: echoes drawn by the console's function, trace
// events sent with Trace::Event.
struct Echo_Hooks {
    void (*Echo)(std::string_view text) = nullptr;
    void Echo_Output(std::string_view text) { Echo(text); }
    void Trace_Event(std::string_view text);
};
using Console_Discipline = Line_Discipline<Echo_Hooks>;

// The block of 6144 bytes the line discipline keeps typed input in, out of every checkpoint.
// Should no unsaved segment be had, the console still runs on a block of ordinary memory, and
// Reset drops what a checkpoint kept of it (with its trace event).
std::span<std::uint8_t, Line_Discipline_State_Size> State_Block();

// The terminal operations with their arguments bounded: a position up to 16#FFFF#, a scroll of
// at most 65536 lines either way.
Screen_Operation Move_Cursor(Word column, Word row);
Screen_Operation Scroll(std::int32_t lines);

// The typed input of a console with a session and a lock console, and its lock rules. Each
// operation is told whether the lock console or the session console was called.
class Lock_Rules {
  public:
    // The discipline set up on the State_Block, its echoes drawn by echo.
    void Start(void (*echo)(std::string_view text));
    Console_Discipline& Discipline() { return *discipline_; }

    bool Locked() const { return locked_; }
    bool Lock_Given() const { return lock_given_; }

    // The typed input for the console that reads it now; a read of the session console while
    // locked, or with nothing typed, is held (0, the buffer cleared), and the lock console
    // refuses reads while unlocked.
    std::uint64_t Read(Vorn::Server::Server_Context& context, bool lock_console,
                       std::span<std::uint8_t> data);
    // The next key, by the same rules; refused while the console's line editing is on.
    Interfaces::Screens::Terminal::Terminal_Key Read_Key(Vorn::Server::Server_Context& context,
                                                         bool lock_console);
    // The echo and line-editing switches: the live flags, or the session's saved ones while
    // locked. The lock console's switches work only while locked.
    void Switch_Echo(bool lock_console, bool on);
    void Switch_Line_Editing(bool lock_console, bool on);
    // The lock handed out, once; refused after that.
    void Take_Lock();
    // The session going under the lock: its switches saved (unless it was locked already), line
    // editing and echo on. The console shows its lock grid.
    void Lock();
    // The lock lifted: the typed input dropped and the session's switches back. False when the
    // console was not locked (nothing changes).
    bool Unlock();
    // Held reads and key reads of the reading console woken where input is there for them.
    void Wake_Reader(Vorn::Server::Server_Context& context, Vorn::Server::Identifier reader);

  private:
    std::optional<Console_Discipline> discipline_;
    bool locked_ = false;
    // Take_Lock has handed the lock out; never cleared.
    bool lock_given_ = false;
    // The session console's switches, kept while locked.
    bool saved_echo_ = false;
    bool saved_line_editing_ = false;
};

} // namespace Vorn::Text_Console::Terminals
