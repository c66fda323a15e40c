// Murlow end to end as a person plays it: `vorn run murlow --story FILE` in a terminal that tmux
// gives it, the keys sent with send-keys and the screen read back with capture-pane. The story is
// compiled by the build from stories/house.inf.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace {

// A tmux server of the test's own (its socket in a fresh folder), with one 80 by 24 window.
class Tmux {
  public:
    Tmux() {
        folder_ =
            std::filesystem::temp_directory_path() / ("murlow-tmux-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder_);
        socket_ = (folder_ / "socket").string();
    }
    ~Tmux() {
        Run("kill-server");
        std::filesystem::remove_all(folder_);
    }

    // Runs a tmux command and gives what it printed.
    std::string Run(const std::string& command) {
        std::string output;
        FILE* pipe = popen(("tmux -S '" + socket_ + "' " + command + " 2>&1").c_str(), "r");
        if (pipe == nullptr)
            return output;
        char chunk[4096];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
            output.append(chunk, n);
        pclose(pipe);
        return output;
    }

    std::string Screen() { return Run("capture-pane -p"); }

    // The screen once it satisfies the condition, or as it is after 20 seconds.
    std::string Screen_When(const std::function<bool(const std::string&)>& condition) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::string screen = Screen();
        while (!condition(screen) && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            screen = Screen();
        }
        return screen;
    }

    const std::filesystem::path& Folder() const { return folder_; }

  private:
    std::filesystem::path folder_;
    std::string socket_;
};

bool Has(const std::string& screen, const std::string& text) {
    return screen.find(text) != std::string::npos;
}

std::string First_Line(const std::string& screen) {
    return screen.substr(0, screen.find('\n'));
}

TEST(Murlow_Terminal, ShowsTheStatusLineAndAnswersInTmux) {
    Tmux tmux;
    const std::filesystem::path story = tmux.Folder() / "house.z3";
    std::filesystem::copy_file(VORN_HOUSE_STORY, story);
    // The shell says how murlow ended, then waits, so that the screen stays to be read.
    const std::string command = std::string(VORN_COMMAND) + " run murlow --story " +
                                story.string() +
                                "; echo \"murlow ended with status $?\"; read answer";
    tmux.Run("new-session -d -x 80 -y 24 '" + command + "'");

    // Each step waits until the screen shows what it expects: the status line is drawn before
    // the prompt that follows the answer.
    const std::string welcome = "You are standing in an open field west of a white house.\n\n>";
    std::string screen = tmux.Screen_When([&](const std::string& s) { return Has(s, welcome); });
    EXPECT_EQ(First_Line(screen), " West of House" + std::string(47, ' ') + "Score: 0  Moves: 1");
    EXPECT_TRUE(Has(screen, welcome)) << screen;

    tmux.Run("send-keys look Enter");
    const std::string answer =
        ">look\nThe house is boarded shut. A small mailbox stands by the door.\n\n>";
    screen = tmux.Screen_When(
        [&](const std::string& s) { return Has(s, answer) && Has(s, "Moves: 2"); });
    EXPECT_EQ(First_Line(screen), " West of House" + std::string(47, ' ') + "Score: 0  Moves: 2");
    EXPECT_TRUE(Has(screen, answer)) << screen;

    tmux.Run("send-keys score Enter");
    const std::string scored = ">score\nYour score goes up to 5.\n\n>";
    screen = tmux.Screen_When(
        [&](const std::string& s) { return Has(s, scored) && Has(s, "Moves: 3"); });
    EXPECT_EQ(First_Line(screen), " West of House" + std::string(47, ' ') + "Score: 5  Moves: 3");
    EXPECT_TRUE(Has(screen, scored)) << screen;

    tmux.Run("send-keys quit Enter");
    const std::string ended = ">quit\nBye.\nmurlow ended with status 0";
    screen = tmux.Screen_When([&](const std::string& s) { return Has(s, ended); });
    EXPECT_TRUE(Has(screen, ended)) << screen;
}

} // namespace
