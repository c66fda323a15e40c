// vorn run: starts a program on a host kernel of its own and launches it by its command
// manifest and a command line, with the terminal as its standard streams and the system caps
// it declares; waits for its answer, prints its failure text or its results, and gives the exit
// status for the command.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace Vorn::Vorn_Run {

struct Run_Settings {
    // Where programs are found by name; a name with a "/" is a path.
    std::string Install_Directory;
    int Input_Fd = 0;
    int Output_Fd = 1;
    int Error_Fd = 2;
    // How long to wait for the answer, in milliseconds; -1: as long as it takes.
    int Time_Limit_Ms = -1;
};

// The exit status of vorn run: the program's own (0 when it succeeded, the status its failure
// names, else 1), 128 + the signal for a program that crashed, 2 for a command line that does
// not fit the program's manifest.
int Run(std::string_view name, std::span<const std::string> arguments,
        const Run_Settings& settings);

} // namespace Vorn::Vorn_Run
