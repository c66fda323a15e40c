// The session on the host kernel: its start file from the system directory (the files stand-in
// over a host folder), its commands found by the command finder, its terminal the terminal
// stand-in on pipes.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "testing/standins/standin_host.hpp"

namespace {

namespace fs = std::filesystem;
using namespace Vorn;
using Host_Kernel::Host_Cap;
using Host_Kernel::Message;
using Host_Kernel::Received;
using Invocation::Word;
using Testing::Standins::Drain;
using Testing::Standins::Standin_Host;

// The files stand-in's root answers its Directory view as ancestor 3.
constexpr Invocation::Word Directory_Ancestor = 3;

// One row of the parameterised test. Shown texts are searched one after another, each from the end
// of the match before it, so a text listed twice must appear twice; Not_Shown texts are searched
// in the whole output.
struct Case {
    const char* Name;
    bool Interactive;
    const char* Start_File; // nullptr: there is none
    const char* Typed;
    std::vector<std::string> Shown;     // in this order on the terminal
    std::vector<std::string> Not_Shown; // nowhere on the terminal
};

// Each case gets a system directory of its own under the temporary folder. The process id and the
// case name in the path keep cases apart when several test processes run at once.
class Session : public Standin_Host, public testing::WithParamInterface<Case> {
  protected:
    void SetUp() override {
        folder = fs::temp_directory_path() /
                 ("session_test_" + std::to_string(getpid()) + "_" + GetParam().Name);
        // A process id can come round again, so a folder left by an earlier run that ended before
        // TearDown is emptied first; an old start file would otherwise be read by the case without
        // one.
        fs::remove_all(folder);
        fs::create_directories(folder / "etc");
    }
    void TearDown() override { fs::remove_all(folder); }

    // Starts the executable and launches it with caps, words and strings given by name.
    std::pair<Host_Kernel::Process_Id, std::string>
    Launch_By_Name(const std::string& executable,
                   const std::vector<std::pair<std::string, Host_Cap>>& caps,
                   const std::vector<std::pair<std::string, Word>>& words,
                   const std::vector<std::pair<std::string, std::string>>& strings,
                   std::vector<Host_Cap>* results = nullptr) {
        Host_Kernel::Process_Options options;
        options.Executable = executable;
        std::string error;
        const auto process = kernel.Create_Process(options, error);
        // Process id 0 stands for a process that was not created, and the error goes back beside
        // it. In the returned pair an empty string means success, so callers compare the second
        // member with "".
        if (process == 0)
            return {0, error};
        Command_Manifests::Launch_Plan plan;
        Message launch;
        // The plan carries the names and the message carries the values, in two parallel lists:
        // the first "c" line belongs to the first cap, and the same holds for words. Both must be
        // filled in the same loop, or a value would go under another's name.
        for (const auto& [name, cap] : caps) {
            plan.Lines.push_back("c " + name);
            launch.Caps.push_back(cap);
        }
        for (const auto& [name, value] : words) {
            plan.Lines.push_back("w " + name);
            launch.Words.push_back(value);
        }
        // Strings take no place in the message's words or caps: name and text both travel in the
        // plan, which Launch_Data turns into the buffer.
        for (const auto& [name, text] : strings) {
            plan.Lines.push_back("s " + name);
            plan.Strings.push_back({name, text});
        }
        launch.Has_Buffer = true;
        launch.Writable = true;
        launch.Buffer = Command_Manifests::Launch_Data(plan);
        const Received reply = Call(kernel.Launch_Cap(process), std::move(launch));
        if (reply.Is_Error)
            return {process, "the launch call failed"};
        const auto outcome =
            Command_Manifests::Read_Reply(reply.Words, reply.Caps.size(), reply.Buffer);
        // The reply's caps are handed out before the outcome is judged, so a caller must check the
        // returned string before it uses them.
        if (results != nullptr)
            *results = reply.Caps;
        return {process, outcome.Success ? "" : outcome.Failure};
    }

    fs::path folder;
};

// Builds the session's surroundings from the bottom up, since each launch needs caps from the ones
// before: files, command finder, terminal, then the session itself. ASSERT is used where a later
// step would index into an empty result.
TEST_P(Session, RunsItsStartFileThenTypedLinesAndEnds) {
    const Case& c = GetParam();
    // With nullptr the etc folder still exists but holds no start file, which is the situation the
    // no_start_file case needs.
    if (c.Start_File != nullptr)
        std::ofstream(folder / "etc" / "start") << c.Start_File;

    const auto files = Launch(VORN_FILES, {folder.string()});
    ASSERT_TRUE(files.Success) << files.Failure;
    const Received directory = Call(files.Results[0], {Directory_Ancestor});
    ASSERT_FALSE(directory.Is_Error);
    ASSERT_EQ(directory.Caps.size(), 1u);

    std::vector<Host_Cap> found;
    const auto finder =
        Launch_By_Name(VORN_COMMAND_FINDER,
                       {{"Caps.Create_Endpoint", kernel.Create_Endpoint_Cap()},
                        {"Processes.Launcher_Maker", kernel.Launcher_Maker_Cap(SESSION_COMMANDS)}},
                       {}, {{"Directory", SESSION_COMMANDS}}, &found);
    ASSERT_EQ(finder.second, "");
    ASSERT_FALSE(found.empty());

    int input[2], output[2];
    ASSERT_EQ(pipe2(input, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
    const std::string typed = c.Typed;
    // All the typing is written before the terminal exists. This does not block, because the few
    // short lines fit in the pipe's own buffer.
    ASSERT_EQ(write(input[1], typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    // With the write end closed, the reader finds end of file after the last typed line. That is
    // how the interactive case, which types no exit, comes to its end.
    close(input[1]);
    const auto terminal = Launch_On(input[0], output[1], VORN_TERMINAL, {});
    // The test gives up its copies of the ends it passed on, so that it does not itself hold the
    // output pipe open for writing while it reads the other end.
    close(input[0]);
    close(output[1]);
    ASSERT_TRUE(terminal.Success) << terminal.Failure;

    // Startup is a path inside the directory passed as Files.System_Directory, so it names the
    // file written above. User and Window are named in the plan too, but with cap 0.
    const auto session =
        Launch_By_Name(VORN_SESSION,
                       {{"Caps.Create_Endpoint", kernel.Create_Endpoint_Cap()},
                        {"Caps.Rescind_Cap", kernel.Rescind_Cap()},
                        {"Caps.Create_Signal", kernel.Create_Signal_Cap()},
                        {"Commands.Find_Command", found[0]},
                        {"Screens.Console", terminal.Results[0]},
                        {"Files.System_Directory", directory.Caps[0]},
                        {"User", 0},
                        {"Window", 0}},
                       {{"Interactive", c.Interactive ? 1u : 0u}}, {{"Startup", "etc/start"}});
    ASSERT_EQ(session.second, "");
    // The session answers its launch at once and ends on its own.
    EXPECT_TRUE(kernel.Run_Until([&] { return !kernel.Alive(session.first); }, 20000));

    const std::string shown = Drain(output[0]);
    close(output[0]);
    std::size_t at = 0;
    for (const std::string& text : c.Shown) {
        const std::size_t found_at = shown.find(text, at);
        ASSERT_NE(found_at, std::string::npos) << "no \"" << text << "\" after " << at << " in:\n"
                                               << shown;
        // The search goes on behind the match. In the interactive case "orvel> " is found first,
        // then "typed words\n", so the closing "orvel>" can only be matched by a further prompt
        // after the typed command's output.
        at = found_at + text.size();
    }
    for (const std::string& text : c.Not_Shown)
        EXPECT_EQ(shown.find(text), std::string::npos) << text << " in:\n" << shown;
}

// The exit_in_the_start_file case is interactive yet forbids the prompt, since exit must end the
// session before any typing is read. Case names become part of the test names and of the folder,
// so they keep to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, Session,
    testing::Values(Case{"interactive",
                         true,
                         "echo \"from the start file\"\nnosuch\n",
                         "echo \"typed words\"\n",
                         {"from the start file\n", "orvel: nosuch: there is no such command\n",
                          "orvel> ", "typed words\n", "orvel>"},
                         {}},
                    Case{"exit_in_the_start_file",
                         true,
                         "echo first\nexit\necho second\n",
                         "echo typed\n",
                         {"first\n"},
                         {"second", "typed", "orvel> "}},
                    Case{"not_interactive",
                         false,
                         "echo \"only the start file\"\n",
                         "echo typed\n",
                         {"only the start file\n"},
                         {"typed", "orvel> "}},
                    Case{"no_start_file",
                         true,
                         nullptr,
                         "echo typed\nexit\necho \"after the exit\"\n",
                         {"orvel> ", "typed\n"},
                         {"after the exit"}}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.Name); });

} // namespace
