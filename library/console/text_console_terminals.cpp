// Text_Console.Terminals: the consoles' shared input, bounds and lock rules.
#include "library/console/text_console_terminals.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <string>

#include "library/console/keys.hpp"
#include "library/console/trace.hpp"
#include "library/kernel/errors.hpp"
#include "library/memory/unsaved_memory.hpp"

namespace Vorn::Text_Console::Terminals {

namespace {

namespace Terminal = Interfaces::Screens::Terminal;

constexpr std::int64_t Most_Scroll = 65536;
// A larger value is cut before the cast to a signed 32-bit number, so it cannot turn negative:
// column 70000 becomes 65535.
constexpr Word Most_Position = 0xFFFF;

[[noreturn]] void Refuse(std::string_view message) {
    throw Program_Error(std::string(message));
}

} // namespace

void Echo_Hooks::Trace_Event(std::string_view text) {
    Trace::Event(text);
}

std::span<std::uint8_t, Line_Discipline_State_Size> State_Block() {
    try {
        const std::uintptr_t address = Unsaved_Memory::Allocate(Line_Discipline_State_Size);
        return std::span<std::uint8_t, Line_Discipline_State_Size>(
            reinterpret_cast<std::uint8_t*>(address), Line_Discipline_State_Size);
    } catch (const std::exception&) {
        // Static because the returned span must outlive this call. Every call that falls back gets
        // the same array, so two disciplines set up this way would share it.
        static std::array<std::uint8_t, Line_Discipline_State_Size> ordinary{};
        return ordinary;
    }
}

Screen_Operation Move_Cursor(Word column, Word row) {
    return Screen_Operation::Move_Cursor(static_cast<std::int32_t>(std::min(column, Most_Position)),
                                         static_cast<std::int32_t>(std::min(row, Most_Position)));
}

Screen_Operation Scroll(std::int32_t lines) {
    return Screen_Operation::Scroll(
        static_cast<std::int32_t>(std::clamp<std::int64_t>(lines, -Most_Scroll, Most_Scroll)));
}

void Lock_Rules::Start(void (*echo)(std::string_view text)) {
    // Must run before any operation that reaches Discipline(), which dereferences the optional
    // unchecked. A second call builds a new discipline but leaves the lock flags and saved
    // switches alone.
    discipline_.emplace(State_Block(), Echo_Hooks{echo});
}

std::uint64_t Lock_Rules::Read(Vorn::Server::Server_Context& context, bool lock_console,
                               std::span<std::uint8_t> data) {
    // Cleared ahead of every check, so a held or refused read leaves no old bytes in the caller's
    // buffer.
    std::fill(data.begin(), data.end(), std::uint8_t{0});
    // Tested before looking for input: what is typed while locked must not reach the session, even
    // when some is waiting.
    if (locked_ && !lock_console) {
        Vorn::Server::Block_Current_Request(context);
        return 0;
    }
    if (!locked_ && lock_console)
        Refuse(Not_Locked);
    if (!Discipline().Has_Input()) {
        Vorn::Server::Block_Current_Request(context);
        return 0;
    }
    return Discipline().Read(std::span(reinterpret_cast<char*>(data.data()), data.size()));
}

Terminal::Terminal_Key Lock_Rules::Read_Key(Vorn::Server::Server_Context& context,
                                            bool lock_console) {
    if (locked_ && !lock_console) {
        // Lock forces line editing on in the live discipline, so the session's own setting has to
        // be read from the saved copy here.
        if (saved_line_editing_)
            Refuse(Line_Editing_On);
        Vorn::Server::Block_Current_Request(context);
        return {};
    }
    if (!locked_ && lock_console)
        Refuse(Not_Locked);
    // At this point the caller is the console being served, so the live switch is its own. After
    // Lock, the lock console is refused here until it turns line editing off.
    if (Discipline().Line_Editing())
        Refuse(Line_Editing_On);
    if (!Discipline().Has_Key()) {
        Vorn::Server::Block_Current_Request(context);
        return {};
    }
    const Keys::Key key = Discipline().Read_Key();
    return {key.Code, key.Modifiers};
}

void Lock_Rules::Switch_Echo(bool lock_console, bool on) {
    if (!locked_) {
        // While unlocked, a switch from the lock console is ignored without an error, unlike its
        // reads, which are refused.
        if (!lock_console)
            Discipline().Set_Echo(on);
        return;
    }
    if (lock_console)
        Discipline().Set_Echo(on);
    else
        saved_echo_ = on;
}

void Lock_Rules::Switch_Line_Editing(bool lock_console, bool on) {
    if (!locked_) {
        if (!lock_console)
            Discipline().Set_Line_Editing(on);
        return;
    }
    if (lock_console)
        Discipline().Set_Line_Editing(on);
    else
        saved_line_editing_ = on;
}

void Lock_Rules::Take_Lock() {
    if (lock_given_)
        Refuse(Lock_Taken);
    // Only records the handing out; locked_ stays as it is.
    lock_given_ = true;
}

void Lock_Rules::Lock() {
    // A second Lock must not save again: the live switches are then the lock's own. With session
    // echo off, it would overwrite the saved false with true.
    if (!locked_) {
        saved_line_editing_ = Discipline().Line_Editing();
        saved_echo_ = Discipline().Echo();
        locked_ = true;
    }
    // Done on a repeated Lock too, which undoes any switches the lock console has changed since.
    Discipline().Set_Line_Editing(true);
    Discipline().Set_Echo(true);
}

bool Lock_Rules::Unlock() {
    if (!locked_)
        return false;
    locked_ = false;
    Discipline().Reset();
    Discipline().Set_Line_Editing(saved_line_editing_);
    Discipline().Set_Echo(saved_echo_);
    return true;
}

// The lock state is not consulted, so the caller must pass the console whose reads are served now.
// Input and keys are tested separately, as each has its own endpoint.
void Lock_Rules::Wake_Reader(Vorn::Server::Server_Context& context,
                             Vorn::Server::Identifier reader) {
    if (Discipline().Has_Input())
        Vorn::Server::Unblock(context, Terminal::Read_Endpoint, reader);
    if (Discipline().Has_Key())
        Vorn::Server::Unblock(context, Terminal::Read_Key_Endpoint, reader);
}

} // namespace Vorn::Text_Console::Terminals
