// Murlow as vorn run starts it, on the host kernel: the clock, the files stand-in over the
// story's host folder and the terminal stand-in on pipes are launched by their manifests, the
// story's Files.File is found in the folder, and murlow is launched with the terminal, the
// clock and the story in its three roles. The test types through the terminal's input pipe
// and reads the game from its output pipe.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "programs/murlow/tests/story_builder.hpp"
#include "testing/standins/standin_host.hpp"

namespace {

using namespace Vorn::Murlow_Tests;
using SB = Story_Builder;
using Vorn::Host_Kernel::Host_Cap;
using Vorn::Host_Kernel::Message;
using Vorn::Host_Kernel::Received;
using Vorn::Testing::Standins::Drain;
using Vorn::Testing::Standins::Launched;
using Vorn::Testing::Standins::Standin_Host;

// The method slots of Files.Kinded_Directory that find an entry and give its file.
constexpr Vorn::Invocation::Word Find_Entry_Slot = 3;
constexpr Vorn::Invocation::Word Get_Ordinary_File_Slot = 12;

// A story that greets, answers "look", and says goodbye to "quit".
std::vector<std::uint8_t> Tiny_Game() {
    SB b;
    b.One_Room({"look", "quit"});
    b.Op0(Op::PRINT).Text("Hello, adventurer.\n>");
    Look_Then_Quit(b);
    b.Seal();
    return b.Image();
}

struct Game {
    bool Answered = false;
    bool Success = false;
    std::string Failure;
    std::string Shown; // what the terminal wrote
};

class Murlow_System : public Standin_Host {
  protected:
    Murlow_System() {
        folder = std::filesystem::temp_directory_path() /
                 ("murlow-system-" + std::to_string(getpid()) + "-" +
                  testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
    }
    ~Murlow_System() override { std::filesystem::remove_all(folder); }

    void Put_Story(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        std::ofstream(folder / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }

    // The Files.File of a name in the served folder, as vorn run finds it.
    Host_Cap Story_File(Host_Cap root, const std::string& name) {
        const Received find = Call(root, {0, Find_Entry_Slot, 1});
        const Received get = Call(root, {0, Get_Ordinary_File_Slot, 1});
        if (find.Caps.size() != 1 || get.Caps.size() != 1)
            return 0;
        Message lookup;
        lookup.Has_Buffer = true;
        lookup.Buffer.assign(name.begin(), name.end());
        const Received index = Call(find.Caps[0], std::move(lookup));
        if (index.Is_Error || index.Words.empty() || index.Words[0] == 0)
            return 0;
        const Received file = Call(get.Caps[0], {index.Words[0]});
        return file.Is_Error || file.Caps.empty() ? 0 : file.Caps[0];
    }

    // Starts the stand-ins and murlow on the story, types the text and waits for the end.
    Game Play(const std::string& story, const std::string& typed) {
        Game game;
        const Launched clock = Launch(VORN_CLOCK, {});
        const Launched files = Launch(VORN_FILES, {"--root", folder.string()});
        EXPECT_TRUE(clock.Success && clock.Results.size() >= 1) << clock.Failure;
        EXPECT_TRUE(files.Success && files.Results.size() >= 2) << files.Failure;
        if (!clock.Success || !files.Success || clock.Results.empty() || files.Results.size() < 2)
            return game;
        const Host_Cap file = Story_File(files.Results[1], story);
        EXPECT_NE(file, 0u) << story << " not found";

        int input[2], output[2];
        EXPECT_EQ(pipe2(input, O_CLOEXEC), 0);
        EXPECT_EQ(pipe2(output, O_CLOEXEC), 0);
        EXPECT_EQ(write(input[1], typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
        close(input[1]);
        const Launched terminal = Launch_On(input[0], output[1], VORN_TERMINAL, {});
        close(input[0]);
        close(output[1]);
        EXPECT_TRUE(terminal.Success && !terminal.Results.empty()) << terminal.Failure;
        if (terminal.Success && !terminal.Results.empty())
            Launch_Murlow({terminal.Results[0], clock.Results[0], file}, game);
        game.Shown = Drain(output[0]);
        close(output[0]);
        return game;
    }

    void Launch_Murlow(std::vector<Host_Cap> caps, Game& game) {
        Vorn::Host_Kernel::Process_Options options;
        options.Name = "murlow";
        options.Executable = VORN_MURLOW;
        std::string error;
        const auto murlow = kernel.Create_Process(options, error);
        ASSERT_NE(murlow, 0u) << error;
        Vorn::Command_Manifests::Launch_Plan plan;
        plan.Lines = {"c Screens.Console", "c Time.Clock_Service", "c Story"};
        Message launch;
        launch.Caps = std::move(caps);
        launch.Has_Buffer = true;
        launch.Writable = true;
        launch.Buffer = Vorn::Command_Manifests::Launch_Data(plan);
        const Received reply = Call(kernel.Launch_Cap(murlow), std::move(launch));
        game.Answered = !reply.Is_Error;
        if (reply.Is_Error)
            return;
        const auto outcome =
            Vorn::Command_Manifests::Read_Reply(reply.Words, reply.Caps.size(), reply.Buffer);
        game.Success = outcome.Success;
        game.Failure = outcome.Failure;
    }

    std::filesystem::path folder;
};

// The status line of an 80-column terminal, as its plain output shows it.
std::string Status(int moves) {
    return " West of House" + std::string(47, ' ') + "Score: 0  Moves: " + std::to_string(moves);
}

TEST_F(Murlow_System, PlaysAStoryFromAHostFileOnTheTerminal) {
    Put_Story("tiny.z3", Tiny_Game());
    const Game game = Play("tiny.z3", "look\nquit\n");
    ASSERT_TRUE(game.Answered);
    EXPECT_TRUE(game.Success) << game.Failure;
    EXPECT_EQ(game.Shown, "Hello, adventurer.\n" + Status(1) + "\n>look\nYou see a small house.\n" +
                              Status(2) + "\n>quit\nBye.\n");
}

TEST_F(Murlow_System, AFileThatIsNoStoryAndAStoryErrorFailTheLaunchWithTheirMessages) {
    SB unsupported;
    unsupported.Var(12, {});
    Put_Story("short.z3", std::vector<std::uint8_t>(63, 3));
    Put_Story("later.z3", unsupported.Image());
    for (const auto& [story, message] :
         {std::pair{"short.z3", "this isn't a Z-machine story: it is too short for a header"},
          std::pair{"later.z3", "opcode VAR 12, which version 3 hasn't got (at $800)"}}) {
        const Game game = Play(story, "");
        ASSERT_TRUE(game.Answered) << story;
        EXPECT_FALSE(game.Success) << story;
        EXPECT_EQ(game.Failure, message) << story;
        EXPECT_EQ(game.Shown, "") << story;
    }
}

} // namespace
