// vorn run end to end: the launch probe started on a host kernel, launched from command lines
// by its manifest, with the terminal's streams as files; what it wrote, what its launcher
// printed, and the exit status.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testing/vorn_run/run_outcome.hpp"
#include "tools/vorn/vorn_run.hpp"

namespace {

using Vorn::Testing::Run_Outcome::Outcome;

// Runs vorn run inside the test process. The defaults launch the probe with no input, so most
// tests pass the arguments alone.
Outcome Run_Vorn(const std::vector<std::string>& arguments,
                 const std::string& name = VORN_LAUNCH_PROBE, const std::string& input = "") {
    Vorn::Vorn_Run::Run_Settings settings;
    // The folder does not exist, so a bare name finds no program; a test below relies on the path
    // this puts in the message.
    settings.Install_Directory = "/nonexistent";
    // Ends a run that hangs, so that it fails its test instead of stalling the others.
    settings.Time_Limit_Ms = 20000;
    return Vorn::Testing::Run_Outcome::Run_In_Process(name, arguments, settings, input);
}

// Output and Error are compared whole, so a stray line on either stream fails the case.
struct Case {
    const char* Title;
    std::vector<std::string> Arguments;
    int Status;
    std::string Output;
    std::string Error;
};

TEST(Vorn_Run, LaunchesByTheManifestAndEndsWithTheProgramsStatus) {
    // "-ln 2" joins two short options: l makes the greeting loud and n takes the 2. Results are
    // expected only after status 0; a program that fails shows its status or exception instead. A
    // crash gives 128 plus the signal, 128 + 4 = 132, and a refused command line gives 2.
    const std::vector<Case> cases = {
        {"words, strings, caps and results",
         {"Ada", "-ln", "2", "--greeting", "hi"},
         0,
         "HI, ADA!\nHI, ADA!\nresult word 1: 2\nresult cap 0\nresult item 1: HI, ADA!\n",
         "launch_probe: greeted 2\n"},
        {"defaults",
         {"--name=Bo"},
         0,
         "hello, Bo!\nresult word 1: 1\nresult cap 0\nresult item 1: hello, Bo!\n",
         "launch_probe: greeted 1\n"},
        {"a missing argument", {"-n", "1"}, 1, "", "launch_probe: missing argument Name\n"},
        {"a failing exit status",
         {"Ada", "-s", "3"},
         3,
         "hello, Ada!\n",
         "launch_probe: greeted 1\nlaunch_probe: exit status 3\n"},
        {"an exception, after last words without a line end",
         {"Ada", "--raise", "it broke"},
         1,
         "hello, Ada!\nit broke",
         "launch_probe: greeted 1\nlaunch_probe: unhandled exception Vorn::Program_Error: it "
         "broke\n"},
        {"a Natural above 2147483647, refused before the program starts",
         {"Ada", "-n", "2147483648"},
         2,
         "",
         "vorn run: Count is at most 2147483647, not \"2147483648\" (see vorn "
         "run " VORN_LAUNCH_PROBE " --help)\n"},
        {"a crash",
         {"Ada", "-c"},
         128 + 4,
         "hello, Ada!\n",
         "launch_probe: greeted 1\nvorn: launch_probe crashed: signal 4 (Illegal instruction)\n"},
        {"an option the manifest does not have",
         {"--colour", "red"},
         2,
         "",
         "vorn run: launch_probe has no option --colour (see vorn run " VORN_LAUNCH_PROBE
         " --help)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Title);
        const Outcome outcome = Run_Vorn(c.Arguments);
        EXPECT_EQ(outcome.Status, c.Status);
        EXPECT_EQ(outcome.Output, c.Output);
        EXPECT_EQ(outcome.Error, c.Error);
    }
}

TEST(Vorn_Run, StandardInputComesFromTheTerminal) {
    // 300 numbered lines make 2590 bytes, and the numbers make a lost, doubled or reordered line
    // show.
    std::string input;
    for (int i = 0; i < 300; ++i)
        input += "line " + std::to_string(i) + "\n";
    const Outcome outcome = Run_Vorn({"Ada", "-i"}, VORN_LAUNCH_PROBE, input);
    EXPECT_EQ(outcome.Status, 0);
    EXPECT_EQ(outcome.Output.substr(0, input.size()), input);
    // The greeting follows the echoed input directly and is 12 bytes with its newline. substr
    // throws if the output is shorter than the input, which fails the test too.
    EXPECT_EQ(outcome.Output.substr(input.size(), 12), "hello, Ada!\n");
}

TEST(Vorn_Run, HelpIsPrintedFromTheManifestWithoutStartingTheProgram) {
    const Outcome outcome = Run_Vorn({"--help"});
    EXPECT_EQ(outcome.Status, 0);
    // rfind from position 0 can match only at the very start, so this checks that the output
    // begins with the usage line.
    EXPECT_EQ(outcome.Output.rfind("usage: vorn run launch_probe [OPTIONS] NAME", 0), 0u);
    EXPECT_NE(outcome.Output.find("Vorn launch tests: launch_probe is part of Vorn.\n"),
              std::string::npos);
    EXPECT_EQ(outcome.Error, "");
}

TEST(Vorn_Run, AProgramThatIsNotThereOrHasNoManifestIsNamed) {
    EXPECT_EQ(Run_Vorn({}, "nothing_here").Error,
              "vorn: no program nothing_here (/nonexistent/nothing_here)\n");
    // A program that ends before it takes its launch call: the kernel answers the call.
    const Outcome silent = Run_Vorn({"Ada"}, VORN_LAUNCH_SILENT);
    // The program's own status is passed on, although it never answered.
    EXPECT_EQ(silent.Status, 7);
    EXPECT_EQ(silent.Error,
              "vorn: launch_probe ended without answering its launch call (status 7)\n");
    // An absolute path is used as it stands, not looked up in the install folder.
    const Outcome no_manifest = Run_Vorn({}, "/bin/true");
    EXPECT_EQ(no_manifest.Status, 1);
    EXPECT_EQ(no_manifest.Error, "vorn: /bin/true has no command manifest\n");
}

TEST(Vorn_Run, TheVornCommandRunsAProgram) {
    // The redirection joins standard error to the pipe, so the single string below also checks
    // that the greetings come before the launcher's lines.
    const std::string command =
        std::string(VORN_COMMAND) + " run " VORN_LAUNCH_PROBE " Ada -n 2 -s 4 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char chunk[256];
    // fread returns 0 at the end of the pipe, once the command and whatever else holds its output
    // have closed it.
    for (std::size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;)
        output.append(chunk, n);
    const int status = pclose(pipe);
    EXPECT_EQ(output,
              "hello, Ada!\nhello, Ada!\nlaunch_probe: greeted 2\nlaunch_probe: exit status 4\n");
    // The exit status has a meaning only if the command ended by itself and not by a signal.
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 4);
}

} // namespace
