// The system's servers, started by name through the command registry after a fresh install, in
// a fixed order, each with its roles; and the rest of the install: the library and the system
// directory, the display settings, the first user, the console lock and the supervisor, and
// the restart from the installed disk.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "programs/init/init.hpp"

namespace Vorn::Init::System_Servers {

// One role of a launch call and the cap it binds.
struct Role {
    std::string_view Name;
    Cap Value = 0;
};

struct Started {
    bool Ok = false;
    std::array<Cap, 4> Results{};
};

// Finds the program, makes a launch cap for it in the default bank and sends it the launch call
// with the roles; started when the reply is no error, carries words and caps, and its exit
// status (word 0) is 0.
Started Launch_By_Name(std::string_view program, std::span<const Role> roles, int result_caps);
// The command cap of a program, found through the find cap; 0 when there is none.
Cap Find_Command(std::string_view program);

// What the starts gave.
struct Results {
    Cap Http = 0;
    Cap Statistics = 0;
    Cap Observing = 0;
    Cap Kinds = 0;
    Cap Auth = 0;
    Cap User_Creation = 0;
    Cap Auth_Replacement = 0;
    Cap Rights = 0;
    Cap Policy = 0;
    Cap System_Directory = 0;
    Cap Lock = 0;
    Cap Supervisor = 0;
};

void Reset();
const Results& Kept();

bool Start_Http();
bool Start_Observe();
bool Start_Kinds();
bool Start_Auth();
bool Start_Rights();
// A directory server: its directory (first result) and its administration cap (third); false
// when it did not start.
bool Start_Files(Cap kinds, Cap& directory, Cap& admin);
Cap Create_System_Directory();
void Install_Display_Settings();
void Launch_Console_Lock();
bool Start_Supervisor();

// The whole fresh install, from the checkpoint module's launch to the restart.
[[noreturn]] void Complete_Install();

} // namespace Vorn::Init::System_Servers
