// Tests.Registry: the state the self tests share for the whole run: the caps of Vetrum's roles,
// the clients opened on some of them, a cache of up to 32 command launchers, and the starters
// of the servers the tests talk to. It holds no test logic and writes nothing.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "library/interfaces/commands/lookup_client.hpp"
#include "library/interfaces/network/http_client.hpp"
#include "library/interfaces/network/remote_hosts_client.hpp"
#include "library/interfaces/network/resolver_client.hpp"
#include "library/interfaces/network/status_client.hpp"
#include "library/interfaces/processes/launch_client.hpp"
#include "library/interfaces/processes/replacer_client.hpp"
#include "library/interfaces/storage/bank_client.hpp"
#include "library/interfaces/time/timer_client.hpp"
#include "library/kernel/invocation.hpp"

namespace Vorn::Tests::Registry {

using Invocation::Cap;

constexpr int Launcher_Slots = 32;
constexpr std::size_t Launcher_Name_Length = 32;

// A cached command name; Length 0 is an empty slot.
struct Launcher_Name {
    std::array<char, Launcher_Name_Length> Name{};
    std::size_t Length = 0;
};

// The kinds the kinds server is started with: the self tests' file and records kinds.
constexpr std::uint64_t File_Kind = 0x4ACC'E8F3'FBF5'47EF;
constexpr std::uint64_t Records_Kind = 0x5CC8'A3B0'E92C'239B;

// Role caps: null when the role was not given. Each setter is called once, by the driver.
Cap Clock_Cap();
Cap Bank_Cap();
Cap Screen_Cap();
Cap Cap_Set_Constructor_Cap();
Cap Cap_Set_Bank_Constructor_Cap();
Cap Replacer_Cap();
Cap Timer_Cap();
Cap Remote_Hosts_Cap();
Cap Status_Cap();
Cap Resolver_Cap();
Cap HTTP_Cap();

// These store the cap and set the matching client up on it, without invoking anything.
void Set_Bank_Cap(Cap cap);
void Set_Remote_Hosts_Cap(Cap cap);
void Set_Status_Cap(Cap cap);
void Set_Resolver_Cap(Cap cap);
void Set_HTTP_Cap(Cap cap);
void Set_Timer_Cap(Cap cap);
void Set_Replacer_Cap(Cap cap);
// These only store the cap.
void Set_Clock_Cap(Cap cap);
void Set_Screen_Cap(Cap cap);
void Set_Cap_Set_Constructor_Cap(Cap cap);
void Set_Cap_Set_Bank_Constructor_Cap(Cap cap);

// The registry's Commands.Lookup client, set up on the given client's interface cap.
void Set_Command_Lookup(Interfaces::Commands::Lookup::Client::Lookup_Client& lookup);
// The Commands.Find_Command role's cap, for tests that hand it on.
Cap Find_Command_Cap();
// The process's Create_Endpoint primitive cap: the Caps.Create_Endpoint role of every program
// the registry launches.
Cap Create_Endpoint();

// The clients on the role caps.
Interfaces::Storage::Bank::Client::Bank_Client& Bank();
Interfaces::Network::Remote_Hosts::Client::Remote_Hosts_Client& Remote_Hosts();
Interfaces::Network::Status::Client::Status_Client& Status();
Interfaces::Network::Resolver::Client::Resolver_Client& Resolver();
Interfaces::Network::Http::Client::Http_Client& HTTP();
Interfaces::Time::Timer::Client::Timer_Client& Timer();
Interfaces::Processes::Replacer::Client::Replacer_Client& Replacer();
// A client on the program's own bank, set up by the first call.
Interfaces::Storage::Bank::Client::Bank_Client& Own_Bank();
bool Own_Bank_Opened();

// The cached launcher of the command; the first use of a name looks it up. A 33rd name raises
// Range_Error "vetrum: no room to keep the launcher of " and the name, without a lookup; a name
// longer than 32 characters is refused with Range_Error too; a lookup's refusal propagates.
Interfaces::Processes::Launch::Client::Launch_Client& Launcher(std::string_view name);
Cap Launcher_Cap(std::string_view name);
// The names cached so far, slot 1 first.
int Launcher_Count();
const Launcher_Name& Cached_Name(int slot);

// Starters. A null bank is the program's own. A starter that returns one cap returns null,
// without a launch call, when Launch_Command gave no launch cap.
Cap Start_Fennow();           // the null stream; the null directory is deleted
Cap Start_Fennow_Directory(); // the null directory; the null stream is deleted
Cap Start_File_Server(Cap bank);
Cap Start_Directory_Server(Cap bank, Cap kinds);
// The kinds server with the file and records kinds added; its Files.Kind_Table cap.
Cap Start_Kinds_Server(Cap bank);
// A new, not yet started process of "file" or "directory": its launch cap.
Cap New_File_Process(Cap bank);
Cap New_Directory_Process(Cap bank);

struct File_Version {
    Cap File = 0;
    Cap Control = 0;
};
// Starts the process of the launch cap as a file server: with Previous null as
// Start_File_Server does, else with Previous alone.
File_Version Start_File_Version(Cap launch_cap, Cap previous);

struct Directory_Version {
    Cap Directory = 0;
    Cap Control = 0;
};
// The same for a directory server; the third result cap is deleted.
Directory_Version Start_Directory_Version(Cap launch_cap, Cap previous, Cap kinds);

// Launches the command in the own bank with Launch: the new process's published interface, or
// null when the launch gave no process-control cap.
Cap Start_Command(std::string_view name);

} // namespace Vorn::Tests::Registry
