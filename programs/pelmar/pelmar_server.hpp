// Pelmar.Server: the surface console's served objects and its start. Two terminals share one
// screen on a pixel surface and one line discipline: the session console, which the signed-in
// user types at and whoever manages the sessions reaches as a Session_Console, and the lock
// console, whose reads are served only while the console is locked. Beside them the console
// lock, through which the holder of the lock reaches the lock console, and the window opener,
// through which sessions ask for window terminals and window surfaces.
//
// The surface signals 8 when it has events: keys go to the line discipline (Ctrl+Alt+D moves
// the console onto the display server or back), pointer and wheel events become trace lines on
// the serial line, a resize remaps the screen, and held reads are woken.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "library/interfaces/processes/restorable_server.hpp"
#include "library/interfaces/screens/console_lock_client.hpp"
#include "library/interfaces/screens/console_lock_server.hpp"
#include "library/interfaces/screens/session_console_server.hpp"
#include "library/interfaces/screens/surface_opener_server.hpp"
#include "library/interfaces/screens/terminal_client.hpp"
#include "library/interfaces/screens/terminal_server.hpp"
#include "library/kernel/invocation.hpp"
#include "library/server/server.hpp"
#include "programs/pelmar/pelmar_screen.hpp"

namespace Vorn::Pelmar::Server {

using Invocation::Cap;
using Invocation::Word;

// Pelmar's caps by number; it reads no launch manifest.
namespace Caps {
constexpr Cap Create_Endpoint = 2;
constexpr Cap Create_Signal = 3;
constexpr Cap Serial_Data = 4;   // the serial port's data register
constexpr Cap Serial_Status = 5; // the serial port's line-status register
constexpr Cap Boot_Options = 6;
constexpr Cap Rescind = 7;
constexpr Cap Boot_Surface = 8; // also the display server's root
} // namespace Caps

// The server signals: the surface has events; the display server wants a window.
constexpr int Surface_Signal = 8;
constexpr int Window_Signal = 9;

enum class Screen_Kind : std::uint8_t { Session_Screen = 0, Lock_Screen = 1 };
std::string_view Image(Screen_Kind kind);

// Refusals, each a Program_Error with its message; the stub that carried the call answers it
// EXCEPTION_RAISED. Those of the lock rules are Text_Console::Terminals's.
inline constexpr std::string_view No_Session = "no session is set";

class Console final
    : public Interfaces::Screens::Session_Console::Server::Session_Console_Interface,
      public Interfaces::Screens::Terminal::Server::Terminal_Interface,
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
    Cap Pelmar_Cap() override;
    void Set_Display_Launch(
        Interfaces::Processes::Launch::Launch_Object& launcher,
        Interfaces::Caps::Bank_Constructor::Bank_Constructor_Object& cap_set) override;
    void Set_Display_Settings(Interfaces::Common::Tree::Tree_Object& settings) override;
    Cap Session_Console_Cap() override;
    void Set_Session(Interfaces::Users::User::User_Object& user,
                     Interfaces::Commands::Lookup::Lookup_Object& find_command,
                     Interfaces::Storage::Bank::Bank_Object& bank,
                     Interfaces::Caps::Cap::Cap_Object& rescind_cap) override;
    void Set_System_Services(
        Interfaces::Time::Clock::Clock_Object& clock, Interfaces::Time::Timer::Timer_Object& timer,
        Interfaces::Users::Rights::Rights_Object& rights,
        Interfaces::Files::Fixed_Directory::Fixed_Directory_Object& system_directory) override;
    void Set_Network_Services(Interfaces::Network::Remote_Hosts::Remote_Hosts_Object& remote_hosts,
                              Interfaces::Network::Status::Status_Object& status) override;
    void Set_Resolver(Interfaces::Network::Resolver::Resolver_Object& resolver) override;
    void Set_Http(Interfaces::Network::Http::Http_Object& http) override;
    void Set_System_Statistics(
        Interfaces::Processes::System_Statistics::System_Statistics_Object& statistics) override;
    void Set_Observing(Interfaces::Processes::Observing::Observing_Object& observing) override;
    void End_Session() override;
    Interfaces::Screens::Window_Opener::Client::Window_Opener_Client Window_Service() override;
    void Run_Start_Script() override;
    void Restored() override;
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

class Opener final : public Interfaces::Screens::Surface_Opener::Server::Surface_Opener_Interface {
  public:
    Cap Window_Opener_Cap() override;
    void Open_Window() override;
    Cap Surface_Opener_Cap() override;
    Interfaces::Screens::Surface::Client::Surface_Client Open_Surface() override;
};

// The server's state, for the display switch and the windows.
Vorn::Server::Server_Context& Context();
Screen::Surface_Screen& The_Screen();
bool Is_Locked();
// The session console's Terminal cap, and the window opener's Surface_Opener cap.
Cap Session_Terminal_Cap();
Cap Opener_Cap();

// Registers the invoke buffer, attaches the screen to the boot surface, attaches and publishes
// the objects, sets the signal handlers and serves for ever.
[[noreturn]] void Start();

// The handler of signal 8: drains the surface's events and wakes held reads. Never raises.
void Handle_Surface_Signal();

} // namespace Vorn::Pelmar::Server
