// The path layer end to end on the host kernel: the files stand-in over a host folder and the
// clock stand-in are started by their manifests, and the probe (paths_probe.cpp), a Vorn
// program, writes, reads and changes the folder through its roles, reads settings and the clock,
// and waits on the clock's timer.
// The test then looks at the folder itself.
#include <filesystem>
#include <fstream>
#include <iterator>

#include <unistd.h>

#include "platform/servers/cap_sets/tests/standin_host.hpp"

namespace {

namespace fs = std::filesystem;
using Vorn::Platform::Standin_Tests::Launched;
using Vorn::Platform::Standin_Tests::Standin_Host;

void Put(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string Content(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Paths_End_To_End : public Standin_Host {
  protected:
    Paths_End_To_End()
        : folder(fs::temp_directory_path() / ("vorn-paths-" + std::to_string(getpid()))) {
        fs::remove_all(folder);
        Put(folder / "docs/a.txt", "alpha");
        Put(folder / "lib/conf", "library's\n");
        fs::create_directories(folder / "state");
        Put(folder / "settings/background/colour", "#ABCDEF\n");
        Put(folder / "settings/view/mode", "Tile");
    }
    ~Paths_End_To_End() override { fs::remove_all(folder); }

    fs::path folder;
};

TEST_F(Paths_End_To_End, A_Program_Uses_Its_Files_Settings_And_Clock_Through_The_Path_Layer) {
    const Launched files = Launch(VORN_FILES, {"--root", folder.string()});
    const Launched clock = Launch(VORN_CLOCK, {});
    ASSERT_TRUE(files.Success && files.Results.size() >= 4) << files.Failure;
    ASSERT_TRUE(clock.Success && clock.Results.size() >= 2) << clock.Failure;

    const auto report =
        Run_Probe(VORN_PATHS_PROBE, {kernel.Create_Endpoint_Cap(), kernel.Create_Signal_Cap(),
                                     files.Results[0], clock.Results[0], files.Results[3],
                                     clock.Results[1]});
    Expect_Passed(report, {"the roles bind", "a text file is committed when the program closes it",
                           "a text file closed without a commit keeps its content",
                           "appending follows the old content",
                           "the named directories give the other roots, read-only",
                           "a file of the library is written into the package state",
                           "directory operations go to the files server",
                           "a directory with entries is not deleted",
                           "a missing directory on the way is a name error",
                           "settings are read through the directory's tree view",
                           "the clock is the run time's time source",
                           "a timer wait ends once its delay has passed"});
    EXPECT_TRUE(reports.empty()) << reports.front();

    // What the program committed is in the host folder; what it did not commit is not.
    EXPECT_EQ(Content(folder / "notes.txt"), "first line\n");
    EXPECT_EQ(Content(folder / "docs/a.txt"), "alpha, beta");
    EXPECT_EQ(Content(folder / "state/conf"), "mine\n");
    EXPECT_EQ(Content(folder / "lib/conf"), "library's\n");
    EXPECT_FALSE(fs::exists(folder / "made"));
}

} // namespace
