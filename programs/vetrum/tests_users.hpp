// Tests.Users: the user and session tests, and the starters of the "user" program that they, the
// replace user test and the rights test use.
#pragma once

#include <string_view>

#include "library/kernel/invocation.hpp"

namespace Vorn::Tests::Users {

using Invocation::Cap;

bool User_Test();    // "User test"
bool Session_Test(); // "Session test"

// A new "user" process with the name and home directory, its sessions made in the bank (a null
// bank: the program's own, which then runs it too), its first process the "orvel" launcher:
// its Users.User cap, or null when the launcher gave no launch cap. Its Control cap is deleted.
Cap Start_User(std::string_view name, Cap home, Cap bank);

struct User_Version {
    Cap User = 0;
    Cap Control = 0;
};
// The launch call of a user process on the launch cap: with previous null as Start_User makes
// it; with previous given, only previous and an empty name.
User_Version Start_User_Version(Cap launch_cap, std::string_view name, Cap home, Cap bank,
                                Cap previous);

} // namespace Vorn::Tests::Users
