// vorn run glemmer end to end: the surface started by the vorn command, sized, and kept as a
// picture of its pixels (a new surface is black); the options it refuses.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "testing/vorn_run/shell_command.hpp"
#include "tools/pictures/pictures.hpp"

namespace {

using Run_Outcome = Vorn::Testing::Shell_Command::Outcome;

// Each test builds a command line, runs it here and judges the exit status and the text: 0 with
// one exact line, 2 with the usage, 1 for an unwritable picture. Standard error is joined into
// Output, and the empty standard input keeps a run from waiting for input. Arguments reach the
// shell as they are, so callers quote paths.
Run_Outcome Vorn(const std::string& arguments) {
    return Vorn::Testing::Shell_Command::Run(std::string(VORN_COMMAND) + " run glemmer " +
                                             arguments + " </dev/null 2>&1");
}

class Glemmer_Vorn_Run : public ::testing::Test {
  protected:
    // The process id keeps test processes running side by side out of each other's folder.
    std::string folder = testing::TempDir() + "glemmer_vorn_run_" + std::to_string(getpid());
    void SetUp() override { std::system(("mkdir -p '" + folder + "'").c_str()); }
    void TearDown() override { std::system(("rm -rf '" + folder + "'").c_str()); }
};

TEST_F(Glemmer_Vorn_Run, TheSurfaceIsSizedAndKeptAsAPicture) {
    struct Case {
        std::string Size;
        int Width, Height;
    };
    for (const Case& c : {Case{"", 320, 200}, Case{"--size 64x48", 64, 48}}) {
        // Both cases write the same path, so the second run must replace the 320 x 200 picture to
        // pass.
        const std::string png = folder + "/screen.png";
        const Run_Outcome run = Vorn(c.Size + " --screen '" + png + "'");
        ASSERT_EQ(run.Status, 0) << run.Output;
        EXPECT_EQ(run.Output, "glemmer: a surface of " + std::to_string(c.Width) + " x " +
                                  std::to_string(c.Height) + " pixels\n");
        std::string error;
        const auto picture = Vorn::Pictures::Read_Png(png, error);
        ASSERT_TRUE(picture) << error;
        EXPECT_EQ(Vorn::Pictures::Difference(*picture, Vorn::Pictures::Blank(c.Width, c.Height, 0)),
                  "the same")
            << c.Size;
    }
}

TEST_F(Glemmer_Vorn_Run, BadCommandLinesAreRefused) {
    // In the form 64x48 uses, 0x10 is a width of zero, not a hexadecimal number; 5000x10 is well
    // formed but refused too.
    for (const std::string& arguments :
         {std::string("--colour red"), std::string("--size"), std::string("--size 0x10"),
          std::string("--size 10y10"), std::string("--size 5000x10")}) {
        const Run_Outcome run = Vorn(arguments);
        EXPECT_EQ(run.Status, 2) << arguments << ": " << run.Output;
        EXPECT_NE(run.Output.find("usage: vorn run glemmer"), std::string::npos) << arguments;
    }
    // A picture that cannot be written fails the run.
    const Run_Outcome run = Vorn("--screen '" + folder + "/no/such/folder/screen.png'");
    // The options themselves are good here, hence 1 and not 2.
    EXPECT_EQ(run.Status, 1) << run.Output;
}

} // namespace
