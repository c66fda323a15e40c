// Oskel.Server: the VGA console's served objects and its start. Two terminals share one screen
// and one line discipline: the session console, which the system's users type at, and the lock
// console, whose reads are served only while the console is locked; the console lock, through
// which the holder of the lock reaches the lock console; and the keyboard listener (the session
// console's Event_Listener view), which the keyboard calls with one key word per key.
//
// The console is locked only when it comes back from a restart after its lock was handed out:
// then the screen shows the lock grid and the keyboard belongs to the lock console until the
// lock's holder unlocks it.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "library/interfaces/devices/event_listener_server.hpp"
#include "library/interfaces/processes/restorable_server.hpp"
#include "library/interfaces/screens/console_lock_client.hpp"
#include "library/interfaces/screens/console_lock_server.hpp"
#include "library/interfaces/screens/lockable_terminal_server.hpp"
#include "library/interfaces/screens/terminal_client.hpp"
#include "library/interfaces/screens/terminal_server.hpp"
#include "library/kernel/invocation.hpp"

namespace Vorn::Oskel::Server {

using Invocation::Cap;
using Invocation::Word;

// Oskel's caps by number.
namespace Caps {
constexpr Cap Create_Endpoint = 2;
constexpr Cap Text_Page = 3;     // the VGA text memory's device page
constexpr Cap Crt = 4;           // the CRT controller's index and data registers
constexpr Cap Crt_Data = 5;      // the CRT controller's data register, read
constexpr Cap Serial_Data = 6;   // the serial port's data register
constexpr Cap Serial_Status = 7; // the serial port's line-status register
constexpr Cap Boot_Options = 8;
constexpr Cap Keyboard = 9; // the keyboard's Devices.Event_Source
} // namespace Caps

enum class Screen_Kind : std::uint8_t { Session_Screen = 0, Lock_Screen = 1 };
std::string_view Image(Screen_Kind kind);

// The lock rules, and their refusals (Program_Errors the stub that carried the call answers
// EXCEPTION_RAISED), are Text_Console::Terminals's.

class Console final
    : public Interfaces::Screens::Lockable_Terminal::Server::Lockable_Terminal_Interface,
      public Interfaces::Screens::Terminal::Server::Terminal_Interface,
      public Interfaces::Devices::Event_Listener::Server::Event_Listener_Interface,
      public Interfaces::Processes::Restorable::Server::Restorable_Interface {
  public:
    // Which grid the console draws in, and which reading rules hold for it.
    Screen_Kind Screen = Screen_Kind::Session_Screen;

    Cap Reader_Cap() override;
    std::uint64_t Read(std::span<std::uint8_t> data) override;
    Cap Writer_Cap() override;
    void Write(std::span<const std::uint8_t> data) override;
    Cap Stream_Cap() override;
    Cap Terminal_Cap() override;
    Interfaces::Screens::Terminal::Terminal_Size Get_Size() override;
    void Move_Cursor(Word column, Word row) override;
    void Clear() override;
    void Clear_To_End_Of_Line() override;
    void Scroll(std::int32_t lines) override;
    void Set_Attributes(bool bold, bool reverse) override;
    Interfaces::Screens::Terminal::Terminal_Key Read_Key() override;
    void Disable_Line_Editing() override;
    void Enable_Line_Editing() override;
    void Enable_Echo() override;
    void Disable_Echo() override;
    Cap Lockable_Terminal_Cap() override;
    Interfaces::Screens::Console_Lock::Client::Console_Lock_Client Take_Lock() override;
    void Handle_Event(Word word) override;
    void Restored() override;
    Cap Event_Listener_Cap() override;
    Cap Restorable_Cap() override;

  private:
    bool Is_Lock_Console() const { return Screen == Screen_Kind::Lock_Screen; }
    Cap Cap_For(std::uint64_t interface_id);
};

class Lock_Object final : public Interfaces::Screens::Console_Lock::Server::Console_Lock_Interface {
  public:
    Cap Console_Lock_Cap() override;
    Interfaces::Screens::Terminal::Client::Terminal_Client Lock_Terminal() override;
    bool Is_Locked() override;
    void Unlock() override;
};

// Registers the invoke buffer, maps the text buffer, attaches and publishes the objects, adds
// the session console as the keyboard's listener and serves for ever.
[[noreturn]] void Start();

} // namespace Vorn::Oskel::Server
