// Stories compiled by the build from the Inform 6 sources in programs/murlow/stories/, played on
// a scripted screen. Each source gives its own transcript: its "!>" lines are what the story
// shows and its "!<" lines what the player types, in order, so a source and what it must do are
// read side by side.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "programs/murlow/z_machine.hpp"
#include "programs/murlow/z_machine_execution.hpp"

namespace {

using Vorn::Z_Machine::Execution::Machine;
using Vorn::Z_Machine::Io::Status_Kind;
using Vorn::Z_Machine::Io::Window;

// What the story shows, line by line: its text, each status line as "[name | score s | moves
// m]" or "[name | time h:mm]", each line typed after the status line the read shows.
class Scripted_Screen : public Vorn::Z_Machine::Io::Screen {
  public:
    explicit Scripted_Screen(std::vector<std::string> input) : input_(std::move(input)) {}

    void Put_Character(std::uint16_t code) override {
        transcript += code == 13 ? '\n' : static_cast<char>(code);
    }
    void Show_Status(std::string_view name, Status_Kind kind, int first, int second) override {
        std::string right = "score " + std::to_string(first) + " | moves " + std::to_string(second);
        if (kind == Status_Kind::HOURS_AND_MINUTES)
            right = "time " + std::to_string(first) + ":" + (second < 10 ? "0" : "") +
                    std::to_string(second);
        transcript += "[" + std::string(name) + " | " + right + "]\n";
    }
    void Split_Window(unsigned) override {}
    void Set_Window(Window) override {}
    std::size_t Read_Line(std::span<char> buffer) override {
        if (next_ == input_.size()) {
            transcript += "(the story read more lines than its source types)\n";
            return 0;
        }
        const std::string& line = input_[next_++];
        const std::size_t length = std::min(line.size(), buffer.size());
        std::copy_n(line.begin(), length, buffer.begin());
        transcript += line + "\n";
        return length;
    }
    void Sound_Effect(unsigned) override {}
    void Start() override {}
    void Finish() override {}

    std::string transcript;
    bool All_Typed() const { return next_ == input_.size(); }

  private:
    std::vector<std::string> input_;
    std::size_t next_ = 0;
};

std::string Read_File(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    EXPECT_TRUE(file) << path;
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The transcript a source gives and the lines it types.
struct Script {
    std::string transcript;
    std::vector<std::string> typed;
};

// A mark may follow the statement that shows the line, so "!>" or "!<" anywhere on a line
// counts, and the rest of the line after the mark and one blank is the text.
Script Script_Of(const std::string& source) {
    Script script;
    std::istringstream lines(source);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t mark =
            line.find("!>") != std::string::npos ? line.find("!>") : line.find("!<");
        if (mark == std::string::npos)
            continue;
        const char kind = line[mark + 1];
        std::string text = mark + 3 <= line.size() ? line.substr(mark + 3) : "";
        script.transcript += text + "\n";
        if (kind == '<')
            script.typed.push_back(text);
    }
    return script;
}

struct Played {
    std::string transcript;
    std::string error;
    bool all_typed = false;
};

Played Play(const std::string& story, const Script& script) {
    const std::string bytes = Read_File(story);
    auto machine = std::make_unique<Machine>();
    Scripted_Screen screen(script.typed);
    Played played;
    try {
        Vorn::Z_Machine::Execution::Start(
            *machine, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
            77);
        Vorn::Z_Machine::Execution::Run(*machine, screen);
    } catch (const Vorn::Z_Machine::Machine_Error& e) {
        played.error = e.what();
    }
    played.transcript = screen.transcript;
    played.all_typed = screen.All_Typed();
    return played;
}

class Inform_Story : public testing::TestWithParam<const char*> {};

TEST_P(Inform_Story, PlaysTheTranscriptItsSourceGives) {
    const std::string name = GetParam();
    const Script script =
        Script_Of(Read_File(std::string(VORN_MURLOW_STORY_SOURCES) + "/" + name + ".inf"));
    ASSERT_FALSE(script.transcript.empty()) << name << " gives no transcript";
    const Played played = Play(std::string(VORN_MURLOW_STORIES) + "/" + name + ".z3", script);
    EXPECT_EQ(played.error, "");
    EXPECT_EQ(played.transcript, script.transcript);
    EXPECT_TRUE(played.all_typed) << "the story ended before reading every line its source types";
}

INSTANTIATE_TEST_SUITE_P(Stories, Inform_Story,
                         testing::Values("arithmetic", "objects", "text", "parsing", "saving",
                                         "status"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             name[0] = static_cast<char>(name[0] - 'a' + 'A');
                             return name;
                         });

} // namespace
