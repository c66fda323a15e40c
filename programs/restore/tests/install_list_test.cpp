// The install list's lines: what each check reports, and what good lines yield.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "programs/restore/install_list.hpp"

namespace Restore_Tests {
namespace {

namespace List = Restore::Install_List;

// Records both kinds of callback in the order they arrive, so a test can compare everything a text
// yields, and not only whether it was accepted.
struct Collected : List::Receiver {
    std::vector<std::string> Reports;
    std::vector<List::Entry> Entries;
    // Copies of the entries' names. An entry's own name points into the checked text, which is
    // often a temporary that is gone once Check returns, so tests read names from here.
    std::vector<std::string> Names;

    void Bad_Line(int line, std::string_view message, std::string_view field) override {
        std::string report = std::to_string(line) + ": " + std::string(message);
        if (!field.empty())
            report += " " + std::string(field);
        Reports.push_back(report);
    }
    void Good_Line(const List::Entry& entry) override {
        Entries.push_back(entry);
        Names.emplace_back(entry.Name);
    }
};

// Passes the text by pointer and length, so the end of the text is its size and not a terminating
// zero.
Collected Check(const std::string& text) {
    Collected collected;
    List::Check_Lines(std::span<const char>(text.data(), text.size()), collected);
    return collected;
}

TEST(RestoreInstallList, EachBadLineIsReportedWithItsMessage) {
    struct Case {
        std::string line;
        std::string report; // empty: the line is good
    };
    // The limits come in pairs, one at the limit and one past it: a name of 100 or 101 bytes, a
    // path of 64 or 65, 25 fields or 26. With 25 fields the line gets as far as its category, b,
    // and is refused there. "none" marks a line that gives neither an entry nor a report.
    const std::vector<Case> cases{
        {"exec bin launch", ""},
        {"exec bin", "1: a line needs a name, a category and an action"},
        {std::string(101, 'n') + " bin launch", "1: the name is too long"},
        {std::string(100, 'n') + " bin launch", ""},
        {".hidden bin launch", "1: a name can't start with ."},
        {std::string(65, 'p') + " library copy", "1: the path is too long"},
        {std::string(64, 'p') + " library copy", ""},
        {"fonts/console.psf library copy", ""},
        {"fonts//console.psf library copy", "1: a path's parts can't be empty or start with ."},
        {"fonts/.console library copy", "1: a path's parts can't be empty or start with ."},
        {"fonts/ library copy", "1: a path's parts can't be empty or start with ."},
        {"a/b bin launch", "1: a name can't have / in it"},
        {"a/b games launch", "1: a name can't have / in it"},
        {"exec games launch", "1: unknown category games"},
        {"exec bin run", "1: unknown action run"},
        {"exec bin copy", "1: a library file's action is copy, and nothing else is copied"},
        {"font library save", "1: a library file's action is copy, and nothing else is copied"},
        {"font library copy test_only", ""},
        {"font library copy test_only provides_clock",
         "1: a library file's only flag is test_only"},
        {"font library copy provides_clock", "1: a library file's only flag is test_only"},
        {"clock bin launch provides_clock requires_console", ""},
        {"clock bin launch provides_clocks", "1: unknown flag provides_clocks"},
        {"clock bin launch test_only\ttest_only", ""},
        {"a b c d e f g h i j k l m n o p q r s t u v w x y", "1: unknown category b"},
        {"a b c d e f g h i j k l m n o p q r s t u v w x y z", "1: too many fields"},
        {"exec bin launch # a comment", ""},
        {"   # only a comment", "none"},
        {"#exec bin launch", "none"},
        {"\t \r", "none"},
    };
    for (const Case& c : cases) {
        const Collected collected = Check(c.line + "\n");
        if (c.report.empty()) {
            // Reports[0] is evaluated only when the expectation fails, and then there is at least
            // one report to index.
            EXPECT_TRUE(collected.Reports.empty()) << c.line << ": " << collected.Reports[0];
            EXPECT_EQ(collected.Entries.size(), 1u) << c.line;
        } else if (c.report == "none") {
            EXPECT_TRUE(collected.Reports.empty()) << c.line;
            EXPECT_TRUE(collected.Entries.empty()) << c.line;
        } else {
            // Comparing the whole vector also shows that checking stops at the first fault: "a/b
            // games launch" has two, and only the name is reported.
            EXPECT_EQ(collected.Reports, std::vector<std::string>{c.report}) << c.line;
            EXPECT_TRUE(collected.Entries.empty()) << c.line;
        }
    }
}

TEST(RestoreInstallList, LinesOfTwoHundredBytesPassAndLongerOnesAreSkippedWhole) {
    // "exec bin launch " is 16 bytes, 183 spaces follow and the # is the last, which makes 200.
    // The length is measured before the comment is dropped.
    const std::string fits = "exec bin launch " + std::string(200 - 16 - 1, ' ') + "#";
    ASSERT_EQ(fits.size(), 200u);
    // Cut at 200 bytes this would still be a good line, since its tail is a comment. That
    // "skipped" is missing from the names shows the line is dropped whole.
    const std::string too_long = "skipped bin launch #" + std::string(181, 'x');
    ASSERT_EQ(too_long.size(), 201u);
    const Collected collected = Check(fits + "\n" + too_long + "\ncommand bin launch\n");
    EXPECT_EQ(collected.Reports, std::vector<std::string>{"2: the line is too long"});
    EXPECT_EQ(collected.Names, (std::vector<std::string>{"exec", "command"}));
    EXPECT_EQ(collected.Entries[1].Line, 3);
}

TEST(RestoreInstallList, GoodLinesCarryTheirCategoryActionAndFlagMask) {
    const Collected collected =
        Check("exec bin launch\n"
              "keyboard drivers launch provides_keyboard_interface\n"
              "Kettrel bin save provides_display_server requires_framebuffer\n"
              "fonts/console.psf library copy test_only\r\n"
              "last bin launch provides_resolver"); // no line feed at the end
    ASSERT_EQ(collected.Entries.size(), 5u);
    const List::Entry& driver = collected.Entries[1];
    EXPECT_EQ(driver.Place, List::Category::DRIVERS);
    // The DRIVER bit comes from the category; no flag on the line names it.
    EXPECT_EQ(driver.Flags, (1u << List::PROVIDES_KEYBOARD_INTERFACE) | (1u << List::DRIVER));
    const List::Entry& display = collected.Entries[2];
    EXPECT_EQ(display.Task, List::Action::SAVE);
    // The bits are written as numbers here and for the resolver below, so renumbering the flags
    // fails the test even if the names still agree.
    EXPECT_EQ(display.Flags, (1u << 16) | (1u << 7));
    const List::Entry& library = collected.Entries[3];
    EXPECT_EQ(library.Place, List::Category::LIBRARY);
    EXPECT_EQ(library.Task, List::Action::COPY);
    EXPECT_TRUE(library.Has(List::TEST_ONLY));
    EXPECT_EQ(collected.Names[3], "fonts/console.psf"); // an entry's name points into the text
    EXPECT_EQ(collected.Entries[4].Flags, 1u << 21);
}

TEST(RestoreInstallList, OnlyTheFirstSixteenKibibytesAreRead) {
    // The first line fills the 16384 bytes exactly, line feed included, so the good line starts at
    // the first byte that is not read. It must give neither an entry nor a report.
    std::string text = std::string(16384 - 1, '#') + "\n";
    text += "exec bin launch\n";
    const Collected collected = Check(text);
    EXPECT_TRUE(collected.Entries.empty());
    EXPECT_EQ(collected.Reports, std::vector<std::string>{"1: the line is too long"});
}

} // namespace
} // namespace Restore_Tests
