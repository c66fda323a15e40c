// The copy test's images are three programs that run and tell themselves apart, so that the
// image exec keeps under "copy_test" after each update can be told by running it.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testing/vorn_run/run_outcome.hpp"

namespace {

std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(CopyTestImages, EachRunsAndSaysWhichImageItIs) {
    const std::vector<std::pair<std::string, std::string>> images{
        {"copy_test", "copy test: the first image\n"},
        {"copy_test_a", "copy test: image a\n"},
        {"copy_test_b", "copy test: image b\n"}};
    std::vector<std::string> bytes;
    for (const auto& [name, line] : images) {
        const auto outcome = Vorn::Testing::Run_Outcome::Run_Child({VORN_COMMAND, "run", name});
        EXPECT_EQ(outcome.Status, 0) << name << ": " << outcome.Error;
        EXPECT_EQ(outcome.Output, line) << name;
        bytes.push_back(Contents(std::string(INSTALL_FOLDER) + "/" + name));
        EXPECT_FALSE(bytes.back().empty()) << name;
    }
    EXPECT_NE(bytes[0], bytes[1]);
    EXPECT_NE(bytes[1], bytes[2]);
}

} // namespace
