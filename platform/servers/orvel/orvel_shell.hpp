// Orvel_Shell: the command shell's loop. A line's words are a command's name and its command
// line; the command's manifest (its launcher's metadata) turns the line into a launch call.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "library/kernel/invocation.hpp"

namespace Vorn::Orvel_Shell {

// The words of a line: runs of characters other than blanks and tabs; a double-quoted run is one
// word (without its quotes). Empty for a line of blanks.
std::vector<std::string> Words_Of(std::string_view line);

// Reads and runs lines until "exit" or the end of input.
void Run_Lines(Invocation::Cap find_command);

} // namespace Vorn::Orvel_Shell
