// Terminal_Server: the window terminal's served objects. The terminal draws the text console's
// grid on a window surface (the surface console's screen, with one line discipline) and serves
// one Screens.Terminal on it; the window, served as a Common.Resource, ends the terminal when it
// is released. The terminal starts the user's session, the "session" command in a bank below its
// own, on itself; when the window is closed or released, the surface is released, the session's
// bank destroyed, and the program ends.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "library/interfaces/common/resource_server.hpp"
#include "library/interfaces/screens/terminal_server.hpp"
#include "library/kernel/invocation.hpp"

namespace Vorn::Core::Durnis::Terminal_Server {

using Invocation::Cap;
using Invocation::Word;

inline constexpr std::string_view Line_Editing_On = "line editing is on";
// The shell's start file, which the session runs first.
inline constexpr std::string_view Start_File = ".orvelrc";

class Terminal_Object final : public Interfaces::Screens::Terminal::Server::Terminal_Interface {
  public:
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
};

class Window_Object final : public Interfaces::Common::Resource::Server::Resource_Interface {
  public:
    Cap Resource_Cap() override;
    // The surface released; the call is answered, then the terminal ends.
    void Release() override;
};

// The caps the session is started with, as the launch gave them (0 for a role not given).
struct Session_Caps {
    Cap Find_Command = 0;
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
    Cap User = 0;
};

// Maps the surface, attaches the terminal and the window, takes the surface's signal and starts
// the session. A failure raises, and whatever was made of the session is gone.
void Start_Session(Cap surface, const Session_Caps& caps);

// The handler of signal 8: the surface's events. Never raises.
void Handle_Surface_Events();

// Serves until the window is released, then ends the program.
[[noreturn]] void Serve();

} // namespace Vorn::Core::Durnis::Terminal_Server
