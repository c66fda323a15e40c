// The store of the command name, the arguments and the exit status, filled by the launch
// reception before the program's body runs.
#pragma once

#include <cstddef>
#include <string_view>

namespace Vorn::Command_Arguments {

constexpr std::size_t Text_Size = 4096;
constexpr int Max_Arguments = 1024;
constexpr std::size_t Max_Name_Length = 128;

// Appends one argument; a 1025th argument, or one that does not fit in what is left of the
// 4096 characters, raises std::bad_alloc (the storage error).
void Add_Argument(std::string_view text);
// Argument n, counted from 1; the empty text when n is not between 1 and the count.
std::string_view Argument(int n);
int Argument_Count();

// Keeps the first 128 characters of the name.
void Set_Command_Name(std::string_view name);
std::string_view Command_Name();

// The exit status that the launch reply reports (0 at start).
void Set_Exit_Status(int status);
int Exit_Status();

} // namespace Vorn::Command_Arguments
