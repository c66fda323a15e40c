// vorn run pelmar end to end: the console started on a Glemmer surface by the vorn command, the
// key script typed as the surface's key events and echoed in the console font, the surface kept
// as a picture, the serial mirror on standard error, and the options it refuses.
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
namespace Drawing = Vorn::Drawing;

using Run_Outcome = Vorn::Testing::Shell_Command::Outcome;

Run_Outcome Vorn(const std::string& arguments) {
    return Vorn::Testing::Shell_Command::Run(std::string(VORN_COMMAND) + " run pelmar " +
                                             arguments + " </dev/null");
}

class Pelmar_Vorn_Run : public ::testing::Test {
  protected:
    std::string folder = testing::TempDir() + "pelmar_vorn_run_" + std::to_string(getpid());
    void SetUp() override { std::system(("mkdir -p '" + folder + "'").c_str()); }
    void TearDown() override { std::system(("rm -rf '" + folder + "'").c_str()); }
};

TEST_F(Pelmar_Vorn_Run, TheKeyScriptIsDrawnOnTheSurfaceAndKeptAsAPicture) {
    std::ofstream(folder + "/keys") << "hello pelmar\nsecond line\n";
    const Run_Outcome run =
        Vorn("--cmdline serial-console --size 400x100 --keys '" + folder + "/keys' --screen '" +
             folder + "/screen.png' 2>'" + folder + "/serial'");
    ASSERT_EQ(run.Status, 0) << run.Output;
    std::ifstream serial(folder + "/serial");
    const std::string mirrored((std::istreambuf_iterator<char>(serial)),
                               std::istreambuf_iterator<char>());
    EXPECT_EQ(mirrored, "hello pelmar\nsecond line\n");

    // A 400 x 100 surface holds 50 columns and 6 rows of the 8 x 16 font, the rest black.
    constexpr int Columns = 50, Rows = 6;
    const std::vector<std::string> rows{"hello pelmar", "second line"};
    std::vector<std::uint16_t> words(Columns * Rows, 0x0720);
    for (std::size_t row = 0; row < rows.size(); ++row)
        for (std::size_t column = 0; column < rows[row].size(); ++column)
            words[row * Columns + column] =
                static_cast<std::uint16_t>(0x0700 | static_cast<std::uint8_t>(rows[row][column]));
    Pictures::Image text = Pictures::Text_Screen(words, Columns, Rows, Pictures::Cursor{0, 2});
    Pictures::Image wanted = Pictures::Blank(400, 100);
    Drawing::Canvas canvas = wanted.Canvas();
    Drawing::Copy_To(text.Canvas(), {0, 0, text.Width, text.Height}, canvas, 0, 0);

    std::string error;
    const auto picture = Pictures::Read_Png(folder + "/screen.png", error);
    ASSERT_TRUE(picture.has_value()) << error;
    EXPECT_EQ(Pictures::Difference(*picture, wanted), "the same")
        << Pictures::Save_For_Test("pelmar_vorn_run_expected", wanted);
}

// A screen that cannot be kept is a failed run, not a quiet one.
TEST_F(Pelmar_Vorn_Run, AScreenThatCannotBeKeptFailsTheRun) {
    const Run_Outcome run = Vorn("--screen '" + folder + "/no/such/folder/screen.png' 2>&1");
    EXPECT_EQ(run.Status, 1) << run.Output;
    EXPECT_NE(run.Output.find("vorn run: the screen is not kept: "), std::string::npos)
        << run.Output;
}

TEST_F(Pelmar_Vorn_Run, OptionsItDoesNotTakeAreRefused) {
    for (const char* arguments : {"--colour", "--size 0x10", "--size wide", "--size 100000x100000",
                                  "--keys", "--keys /no/such/keys"}) {
        const Run_Outcome run = Vorn(std::string(arguments) + " 2>&1");
        EXPECT_EQ(run.Status, 2) << arguments << ": " << run.Output;
        EXPECT_NE(run.Output.find("vorn run: "), std::string::npos) << run.Output;
    }
}

} // namespace
