// For the tests that run vorn: what a run gave back (its exit status and what it wrote to
// standard output and error), with vorn run called in the test's own process or the vorn
// command started as a child, the outputs each in a scratch file of their own.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/vorn/vorn_run.hpp"

namespace Vorn::Testing::Run_Outcome {

using Vorn_Run::Run_Settings;

struct Outcome {
    int Status = -1;
    std::string Output;
    std::string Error;
};

// A file gone from its folder as soon as it is made: the descriptor is all there is of it.
inline int Scratch_File() {
    char name[] = "/tmp/vorn_run_XXXXXX";
    const int fd = mkstemp(name);
    unlink(name);
    return fd;
}

// Everything in the file, read from its start.
inline std::string Contents(int fd) {
    std::string text;
    lseek(fd, 0, SEEK_SET);
    char chunk[4096];
    for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;)
        text.append(chunk, static_cast<std::size_t>(n));
    return text;
}

// vorn run in this process with the settings, its standard input the text.
inline Outcome Run_In_Process(const std::string& name, const std::vector<std::string>& arguments,
                              Run_Settings settings, const std::string& input = "") {
    settings.Input_Fd = Scratch_File();
    if (write(settings.Input_Fd, input.data(), input.size()) != static_cast<ssize_t>(input.size()))
        ADD_FAILURE() << "the input is not written";
    lseek(settings.Input_Fd, 0, SEEK_SET);
    settings.Output_Fd = Scratch_File();
    settings.Error_Fd = Scratch_File();
    Outcome outcome;
    outcome.Status = Vorn_Run::Run(name, arguments, settings);
    outcome.Output = Contents(settings.Output_Fd);
    outcome.Error = Contents(settings.Error_Fd);
    for (const int fd : {settings.Input_Fd, settings.Output_Fd, settings.Error_Fd})
        close(fd);
    return outcome;
}

// The command (its executable first) as a child process, its standard input empty.
inline Outcome Run_Child(std::vector<std::string> command) {
    const int output = Scratch_File();
    const int error = Scratch_File();
    std::vector<char*> argv;
    for (std::string& word : command)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    Outcome outcome;
    const pid_t child = fork();
    if (child == 0) {
        const int null_input = open("/dev/null", O_RDONLY);
        dup2(null_input, 0);
        dup2(output, 1);
        dup2(error, 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status))
        outcome.Status = WEXITSTATUS(status);
    outcome.Output = Contents(output);
    outcome.Error = Contents(error);
    close(output);
    close(error);
    return outcome;
}

} // namespace Vorn::Testing::Run_Outcome
