// For the tests that start the vorn command through the shell: what a command line wrote to
// standard output, and its exit status (-1 when it could not be run or did not exit).
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace Vorn::Testing::Shell_Command {

struct Outcome {
    int Status = -1;
    std::string Output;
};

inline Outcome Run(const std::string& command) {
    Outcome run;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return run;
    char chunk[512];
    while (std::fgets(chunk, sizeof chunk, pipe) != nullptr)
        run.Output += chunk;
    const int status = pclose(pipe);
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

} // namespace Vorn::Testing::Shell_Command
