// Pashel started the way a person starts it, "vorn run pashel ...", as a child process, over
// the files stand-in's tree in memory and over a host folder (--root), where what it leaves in
// its files is read back from the host side.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testing/vorn_run/run_outcome.hpp"

namespace {

using Vorn::Testing::Run_Outcome::Outcome;

Outcome Run_Pashel(const std::vector<std::string>& arguments) {
    std::vector<std::string> command = {VORN_COMMAND, "run"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return Vorn::Testing::Run_Outcome::Run_Child(std::move(command));
}

std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Host_Folder {
  public:
    Host_Folder() {
        char pattern[] = "/tmp/pashel_test_XXXXXX";
        path_ = mkdtemp(pattern);
    }
    ~Host_Folder() { std::filesystem::remove_all(path_); }
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
};

TEST(Pashel_Command, PassesOnTheTreeInMemory) {
    const Outcome outcome = Run_Pashel({"pashel", "notes"});
    EXPECT_EQ(outcome.Status, 0) << outcome.Error;
    EXPECT_EQ(outcome.Output, "text file test passed\n");
}

// The plain run, then -f, -c, -l and -c again on one host folder: a file written and not
// closed keeps what it held, whether the program failed or ended.
TEST(Pashel_Command, AFileChangesOnlyWhenItIsClosed) {
    const Host_Folder folder;
    struct Step {
        std::string Option;
        int Status;
        std::string Output;
    };
    const std::vector<Step> steps = {
        {"", 0, "text file test passed\n"},    {"-f", 1, "text file test failing part way\n"},
        {"-c", 0, "text file check passed\n"}, {"-l", 0, "text file test leaving the file open\n"},
        {"-c", 0, "text file check passed\n"},
    };
    const std::string four_lines = "line 1\nline 2\nline 3\nline 4\n";
    for (const Step& step : steps) {
        SCOPED_TRACE(step.Option);
        std::vector<std::string> arguments = {"--root", folder.Path(), "pashel"};
        if (!step.Option.empty())
            arguments.push_back(step.Option);
        arguments.push_back("notes");
        const Outcome outcome = Run_Pashel(arguments);
        EXPECT_EQ(outcome.Status, step.Status) << outcome.Error;
        EXPECT_EQ(outcome.Output, step.Output);
        EXPECT_EQ(Contents(folder.File("notes")), four_lines);
    }
    EXPECT_NE(Run_Pashel({"--root", folder.Path(), "pashel", "-f", "notes"})
                  .Error.find("pashel: failing part way, as asked"),
              std::string::npos);
    EXPECT_EQ(Contents(folder.File("notes.new")), "");
    EXPECT_EQ(Contents(folder.File("notes.num")),
              "        -42\n         12345678901\n16#FF#\nGREEN true\n");
    EXPECT_EQ(Contents(folder.File("notes.bin")), std::string("\1\2\3\4\5\6\7\10\11\12"));
}

TEST(Pashel_Command, CheckWithoutAnEarlierRunFails) {
    const Host_Folder folder;
    const Outcome outcome = Run_Pashel({"--root", folder.Path(), "pashel", "-c", "notes"});
    EXPECT_EQ(outcome.Status, 1);
    EXPECT_EQ(outcome.Output, "");
    EXPECT_NE(outcome.Error.find("Name_Error"), std::string::npos) << outcome.Error;
}

} // namespace
