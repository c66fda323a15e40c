// vorn run oskel end to end: the console started on a machine of its own by the vorn command,
// the key script typed on its keyboard and echoed on its text screen, the screen's rows printed
// and kept as a picture in the console font, the serial mirror on standard error.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "testing/vorn_run/shell_command.hpp"
#include "tools/pictures/pictures.hpp"

namespace {

namespace Pictures = Vorn::Pictures;

using Run_Outcome = Vorn::Testing::Shell_Command::Outcome;

// The command is a shell line, so arguments may carry quotes and redirections of their own.
// Standard input comes from /dev/null, which keeps the run from waiting on the test's terminal.
Run_Outcome Vorn(const std::string& arguments) {
    return Vorn::Testing::Shell_Command::Run(std::string(VORN_COMMAND) + " run oskel " + arguments +
                                             " </dev/null");
}

class Oskel_Vorn_Run : public ::testing::Test {
  protected:
    // The process id keeps test processes that run at the same time apart. Tests within one
    // process share the path, so TearDown has to remove the folder before the next test begins.
    std::string folder = testing::TempDir() + "oskel_vorn_run_" + std::to_string(getpid());
    void SetUp() override { std::system(("mkdir -p '" + folder + "'").c_str()); }
    void TearDown() override { std::system(("rm -rf '" + folder + "'").c_str()); }
};

TEST_F(Oskel_Vorn_Run, TheKeyScriptIsEchoedOnTheTextScreenAndKeptAsAPicture) {
    std::ofstream(folder + "/keys") << "hello oskel\nsecond line\n";
    // Standard error goes to a file of its own, so that run.Output holds just the printed rows and
    // the serial text can be compared separately.
    const Run_Outcome run =
        Vorn("--cmdline serial-console --keys '" + folder + "/keys' --screen '" + folder +
             "/screen.png' 2>'" + folder + "/serial'");
    ASSERT_EQ(run.Status, 0) << run.Output;
    const std::vector<std::string> rows{"Vorn PC: the text console", "command line: serial-console",
                                        "vorn run: Oskel on the text screen", "hello oskel",
                                        "second line"};
    std::string expected;
    // All 25 rows are printed without trailing blanks, so each of the 20 rows below the text is a
    // bare newline.
    for (std::size_t row = 0; row < 25; ++row)
        expected += (row < rows.size() ? rows[row] : "") + "\n";
    EXPECT_EQ(run.Output, expected);
    std::ifstream serial(folder + "/serial");
    const std::string mirrored((std::istreambuf_iterator<char>(serial)),
                               std::istreambuf_iterator<char>());
    // Only the echoed keys are mirrored; the three rows above them appear on the screen alone.
    EXPECT_EQ(mirrored, "hello oskel\nsecond line\n");

    // The expected screen starts as light grey blanks (07 and 20), and the loop puts the rows'
    // characters over them in the same colour.
    std::vector<std::uint16_t> words(80 * 25, 0x0720);
    for (std::size_t row = 0; row < rows.size(); ++row)
        for (std::size_t column = 0; column < rows[row].size(); ++column)
            words[row * 80 + column] =
                static_cast<std::uint16_t>(0x0700 | static_cast<std::uint8_t>(rows[row][column]));
    std::string error;
    const auto picture = Pictures::Read_Png(folder + "/screen.png", error);
    ASSERT_TRUE(picture.has_value()) << error;
    // The five texts occupy rows 0 to 4 and the last key was a newline, so the cursor belongs in
    // column 0 of row 5.
    const Pictures::Image wanted = Pictures::Text_Screen(words, 80, 25, Pictures::Cursor{0, 5});
    EXPECT_EQ(*picture, wanted) << Pictures::Difference(*picture, wanted) << "\n"
                                << Pictures::Save_For_Test("oskel_vorn_run_expected", wanted);
}

TEST_F(Oskel_Vorn_Run, AnOptionItDoesNotTakeIsRefused) {
    // The refusal is written to standard error, so it is joined to standard output here for
    // run.Output to contain it.
    const Run_Outcome run = Vorn("--colour 2>&1");
    EXPECT_EQ(run.Status, 2);
    EXPECT_NE(run.Output.find("vorn run: no option --colour"), std::string::npos) << run.Output;
}

} // namespace
