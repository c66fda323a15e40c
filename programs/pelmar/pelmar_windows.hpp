// Pelmar.Windows: the signed-in session's caps, and what the console does with them while it is
// on the display server: window terminals (Durnis) started in new windows, bare window surfaces
// handed out, and the display start script run by the "session" command. Eight windows at most.
#pragma once

#include <string_view>

#include "library/kernel/invocation.hpp"

namespace Vorn::Pelmar::Windows {

using Invocation::Cap;

constexpr int Window_Count = 8;

// Failures, each a Program_Error with its message.
inline constexpr std::string_view Nobody_Signed_In = "nobody is signed in";
inline constexpr std::string_view Not_On_Display = "the console isn't on the display server";
inline constexpr std::string_view Too_Many_Windows = "too many windows";
inline constexpr std::string_view Terminal_Not_Started = "the terminal didn't start";
inline constexpr std::string_view No_Surface_Made = "the display server made no surface";

// The session's caps as the Session_Console methods give them; each replaces the cap kept
// before without deleting it (Set_Session comes after Close_Session, which deleted them).
void Set_Session_Caps(Cap user, Cap find_command, Cap bank, Cap rescind_cap);
void Set_System_Services(Cap clock, Cap timer, Cap rights, Cap system_directory);
void Set_Network_Services(Cap remote_hosts, Cap status);
void Set_Resolver(Cap resolver);
void Set_Http(Cap http);
void Set_System_Statistics(Cap statistics);
void Set_Observing(Cap observing);
void Set_Window_Service(Cap opener);
void Set_Console_Terminal(Cap terminal);

// User and System_Directory are both set.
bool Signed_In();

// A free entry of the window table, 0 .. 7; forgets windows whose surfaces stopped answering
// when none is free.
int Add_Window();
// A window terminal for the signed-in user in a new window.
void Open_Window();
// A bare window surface for a session's program.
Cap Open_Surface();
// Signal 9: Open_Window, its failures dropped.
void Handle_Signal();
// The "session" command with the display start script; failures end in a trace line.
void Run_Start_Script();
// Every window released, the start script's bank destroyed, the session's caps deleted.
void Close_Session();

} // namespace Vorn::Pelmar::Windows
