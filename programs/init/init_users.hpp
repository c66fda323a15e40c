// The first user: asked for on the console restore handed over, created through auth with a
// home that greets them, and checked: the login, and the rights policy that lets the user
// have the clock administration cap.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "programs/init/init.hpp"

namespace Vorn::Init::Users {

constexpr std::size_t Max_Name = 64;
constexpr std::size_t Max_Password = 128;
constexpr std::size_t Max_Enter_Line = 80;

struct First_User {
    std::array<char, Max_Name> Name{};
    std::size_t Name_Length = 0;
    std::array<char, Max_Password> Password{};
    std::size_t Password_Length = 0;

    std::string_view Name_Text() const { return {Name.data(), Name_Length}; }
    std::string_view Password_Text() const { return {Password.data(), Password_Length}; }
};

// Whether a user name is allowed: 1 to 64 letters, digits, '_', '-' and '.'.
bool Name_Allowed(std::string_view name);

// The dialogue; no user (lengths 0) without a console, or when the console's input ends
// ("init: no console to ask for the first user on").
First_User Ask_First_User(Cap console);
// The dialogue, then the user's creation and the checks.
void Create_First_User();
bool Check_Login(Cap auth, std::string_view name, std::string_view password);
void Wait_For_Enter(Cap console, std::string_view prompt);

} // namespace Vorn::Init::Users
