// The install media's list and caps files as restore and init read them: every line of the list
// is one restore accepts, every program it launches or saves has its caps file, and every
// request of a caps file is one init grants to that program (device and kernel caps only to the
// drivers, whose launches init lets make privileged requests).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "programs/init/init_request_lists.hpp"
#include "programs/restore/install_list.hpp"

namespace {

namespace List = Restore::Install_List;
namespace Requests = Vorn::Init::Request_Lists;

std::string Source_Text(const std::string& path) {
    std::ifstream in(std::string(VORN_SOURCE) + "/install-media/vorn/install/" + path,
                     std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Collect final : public List::Receiver {
  public:
    std::vector<std::string> Bad;
    std::vector<std::pair<List::Entry, std::string>> Good; // with the name's own copy
    void Bad_Line(int line, std::string_view message, std::string_view field) override {
        Bad.push_back(std::to_string(line) + ": " + std::string(message) + " " +
                      std::string(field));
    }
    void Good_Line(const List::Entry& entry) override {
        Good.push_back({entry, std::string(entry.Name)});
    }
};

TEST(InstallMediaList, EveryLineIsGoodAndEveryCapsFileIsGranted) {
    const std::string text = Source_Text("list");
    ASSERT_FALSE(text.empty());
    ASSERT_LE(text.size(), List::Max_List_Size);
    Collect lines;
    List::Check_Lines(std::span<const char>(text.data(), text.size()), lines);
    EXPECT_TRUE(lines.Bad.empty()) << lines.Bad.front();
    ASSERT_GE(lines.Good.size(), 2u);
    // Init starts exec from the first launch and the command registry from "command".
    EXPECT_EQ(lines.Good[0].second, "exec");
    EXPECT_EQ(lines.Good[1].second, "command");
    for (const auto& [entry, name] : lines.Good) {
        const std::string category(entry.Category_Name);
        if (entry.Place == List::Category::LIBRARY) {
            EXPECT_TRUE(std::filesystem::is_regular_file(
                std::string(VORN_SOURCE) + "/install-media/vorn/install/library/" + name))
                << name;
            continue;
        }
        const std::string path = category + "/" + name + ".caps";
        ASSERT_TRUE(std::filesystem::is_regular_file(std::string(VORN_SOURCE) +
                                                     "/install-media/vorn/install/" + path))
            << path;
        const std::string caps = Source_Text(path);
        EXPECT_LE(caps.size(), Requests::Max_Text) << path;
        Requests::Line_Reader reader(caps);
        for (Requests::Line line; reader.Next(line);) {
            EXPECT_NE(line.Decided.Kind, Requests::Request_Kind::REFUSED)
                << path << ": " << line.Shown;
            EXPECT_TRUE(!line.Decided.Privileged || entry.Has(List::DRIVER))
                << path << ": " << line.Shown << " is granted to drivers only";
        }
    }
}

} // namespace
