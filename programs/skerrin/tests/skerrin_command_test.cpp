// Skerrin as a Vorn program on the host kernel, started the way a person starts it:
// "vorn run skerrin ..." as a child process. What it writes must be the body's text for the same
// options; a seed with the top bit set and a wrong command line fail clearly, writing no map.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "programs/skerrin/skerrin.hpp"
#include "testing/vorn_run/run_outcome.hpp"

namespace {

using Vorn::Core::Games::Skerrin::Map_Text;
using Vorn::Core::Games::Skerrin::Options;

using Vorn::Testing::Run_Outcome::Outcome;

// Runs "vorn run skerrin ARGUMENTS", with standard output and error in files of their own.
Outcome Run_Skerrin(const std::vector<std::string>& arguments) {
    std::vector<std::string> command = {VORN_COMMAND, "run", "skerrin"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return Vorn::Testing::Run_Outcome::Run_Child(std::move(command));
}

TEST(Skerrin_Command, DrawsTheBodysMap) {
    struct Case {
        std::vector<std::string> Arguments;
        Options Expected;
    };
    const std::vector<Case> cases = {
        {{"--seed", "42", "--rooms", "--seen", "--monsters"}, {42, true, true, true}},
        {{"--seed", "42"}, {42, false, false, false}},
        {{"-rm", "42"}, {42, true, false, true}},
        {{"--seed", "0", "-s"}, {0, false, true, false}},
        {{"--monsters", "--seed", "2147483647", "--rooms"}, {2147483647u, true, false, true}},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& argument : c.Arguments)
            shown += " " + argument;
        SCOPED_TRACE("vorn run skerrin" + shown);
        const Outcome run = Run_Skerrin(c.Arguments);
        EXPECT_EQ(run.Status, 0) << run.Error;
        EXPECT_EQ(run.Output, Map_Text(c.Expected));
        EXPECT_EQ(run.Error, "");
    }
}

TEST(Skerrin_Command, RefusedArgumentsFailWithoutAMap) {
    // The seed travels as a word: one with its top bit set is refused by the program itself.
    // A seed with the top bit set is refused by the command line before skerrin starts.
    const Outcome top_bit = Run_Skerrin({"--seed", "2147483648"});
    EXPECT_EQ(top_bit.Status, 2);
    EXPECT_EQ(top_bit.Output, "");
    EXPECT_NE(top_bit.Error.find("Seed is at most 2147483647"), std::string::npos) << top_bit.Error;

    const Outcome missing = Run_Skerrin({"--rooms"});
    EXPECT_EQ(missing.Status, 1);
    EXPECT_EQ(missing.Output, "");
    EXPECT_NE(missing.Error.find("missing argument Seed"), std::string::npos) << missing.Error;

    // Refused by the command line before the program is launched.
    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{"--seed", "many"}, {"--seed", "1", "--bogus"}}) {
        const Outcome run = Run_Skerrin(arguments);
        EXPECT_EQ(run.Status, 2) << arguments.back();
        EXPECT_EQ(run.Output, "");
        EXPECT_NE(run.Error.find("see vorn run skerrin --help"), std::string::npos) << run.Error;
    }
}

TEST(Skerrin_Command, HelpComesFromTheManifest) {
    const Outcome help = Run_Skerrin({"--help"});
    EXPECT_EQ(help.Status, 0) << help.Error;
    for (const char* line :
         {"usage: vorn run skerrin [OPTIONS] SEED\n", "Draw the dungeon level that a seed makes.\n",
          "  --seed N              the number the level is made from\n",
          "  -m, --monsters        draw the monsters on the map\n",
          "Vorn games: skerrin is part of Vorn.\n"})
        EXPECT_NE(help.Output.find(line), std::string::npos) << line << help.Output;
}

} // namespace
