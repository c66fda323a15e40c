// Orvel_Shell: the command shell's loop. A line's words are a command's name and its command
// line; the command's manifest (its launcher's metadata) turns the line into a launch call.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "library/interfaces/commands/lookup_client.hpp"
#include "library/kernel/invocation.hpp"

namespace Vorn::Orvel_Shell {

// The words of a line: runs of characters other than blanks and tabs; a double-quoted run is one
// word (without its quotes). Empty for a line of blanks.
std::vector<std::string> Words_Of(std::string_view line);

// Runs one command line (nothing for a line of blanks); false when the line is "exit". A
// command that cannot run is reported on standard output.
bool Run_Line(Interfaces::Commands::Lookup::Client::Lookup_Client& finder, std::string_view line);

// Reads and runs lines from standard input, after the prompt, until "exit" or the end of input.
void Run_Lines(Invocation::Cap find_command);

} // namespace Vorn::Orvel_Shell
