// Ombrel started the way a person starts it, "vorn run ombrel NAME" as a child process, over the
// files stand-in's tree in memory and over a host folder (--root). Each check it makes that
// fails is written out and ends it; a run that passes writes only its two lines.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testing/vorn_run/run_outcome.hpp"

namespace {

using Vorn::Testing::Run_Outcome::Outcome;

const std::string Passed = "directories test: files have times\n"
                           "directories test passed\n";

Outcome Run_Ombrel(const std::vector<std::string>& arguments) {
    std::vector<std::string> command = {VORN_COMMAND, "run"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return Vorn::Testing::Run_Outcome::Run_Child(std::move(command));
}

// A host folder of the test's own, removed with everything in it at the end.
class Host_Folder {
  public:
    Host_Folder() {
        char pattern[] = "/tmp/ombrel_test_XXXXXX";
        path_ = mkdtemp(pattern);
    }
    ~Host_Folder() { std::filesystem::remove_all(path_); }
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
};

TEST(Ombrel_Command, PassesOnTheTreeInMemory) {
    const Outcome outcome = Run_Ombrel({"ombrel", "work"});
    EXPECT_EQ(outcome.Status, 0) << outcome.Error;
    EXPECT_EQ(outcome.Output, Passed);
}

// Over a host folder: a tree left by an earlier run is deleted first, and the run leaves the
// folder as it found it, the other files in it untouched.
TEST(Ombrel_Command, PassesOverAHostFolderAndCleansUp) {
    const Host_Folder folder;
    std::filesystem::create_directories(folder.Path() + "/work/left/over");
    std::ofstream(folder.Path() + "/work/left/over/old.txt") << "old\n";
    std::ofstream(folder.Path() + "/keep.txt") << "mine\n";

    const Outcome outcome = Run_Ombrel({"--root", folder.Path(), "ombrel", "work"});
    EXPECT_EQ(outcome.Status, 0) << outcome.Error;
    EXPECT_EQ(outcome.Output, Passed);
    EXPECT_FALSE(std::filesystem::exists(folder.Path() + "/work"));
    std::ifstream keep(folder.Path() + "/keep.txt");
    std::string line;
    std::getline(keep, line);
    EXPECT_EQ(line, "mine");
}

// The first check that fails is written out and fails the launch with its message. A work
// directory two levels down makes the check of ".." from it fail.
TEST(Ombrel_Command, AFailedCheckIsWrittenAndFailsTheRun) {
    const Outcome outcome = Run_Ombrel({"ombrel", "deep/work"});
    EXPECT_EQ(outcome.Status, 1);
    const std::string message = "Full_Name (..): expected '//.' but got '//./deep'";
    EXPECT_EQ(outcome.Output, "directories test failed: " + message + "\n");
    EXPECT_NE(outcome.Error.find("ombrel: " + message), std::string::npos) << outcome.Error;
}

} // namespace
