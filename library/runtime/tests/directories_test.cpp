// The run time's directory operations and number text: the parts of names and the search
// patterns as tables, and the operations built on the provider (a path made level by level,
// a tree deleted, a root never) over a small provider kept in a map.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "library/runtime/directories.hpp"
#include "library/runtime/file_errors.hpp"
#include "library/runtime/text_io.hpp"

namespace {

namespace D = Vorn::Directories;
using Vorn::File_Errors::Name_Error;
using Vorn::File_Errors::Use_Error;
using Vorn::Named_Files::Entry_Kind;

// Full names only ("//./a/b"), each a directory or a file; every call is written down.
class Map_Provider final : public Vorn::Named_Files::Named_File_Provider {
  public:
    // The map is sorted by name, so Search offers entries in that order, which the expected lists
    // below rely on. Only the root "//." exists at first.
    std::map<std::string, Entry_Kind> Entries{{"//.", Entry_Kind::DIRECTORY}};
    // Creations and deletions are noted here in call order; lookups and searches leave no line.
    std::vector<std::string> Calls;

    // Brings names to the form of the map's keys: "a/b" becomes "//./a/b" and "." becomes "//.". A
    // trailing '/' is not removed, so "a/" would be another key than "a".
    std::string Full_Name(std::string_view name) override {
        if (name == ".")
            return "//.";
        return name.substr(0, 2) == "//" ? std::string(name) : "//./" + std::string(name);
    }
    std::string Current_Directory() override { return "//."; }
    void Set_Directory(std::string_view) override {}
    bool Exists(std::string_view name) override { return Entries.count(Full_Name(name)) != 0; }
    // A missing entry raises Name_Error here, where Exists answers false.
    Entry_Kind Kind(std::string_view name) override {
        const auto found = Entries.find(Full_Name(name));
        if (found == Entries.end())
            throw Name_Error("'" + std::string(name) + "' was not found");
        return found->second;
    }
    std::int64_t Size(std::string_view) override { return 0; }
    std::uint64_t Modification_Time(std::string_view) override { return 0; }
    void Search(std::string_view directory, Vorn::Named_Files::Entry_Receiver& receiver) override {
        // The directory is used as given, without Full_Name, so it must come as a full name with
        // no trailing '/'.
        const std::string prefix = std::string(directory) + "/";
        for (const auto& [name, kind] : Entries) {
            // Keeps direct children only: for "//./t" the prefix is "//./t/", which takes
            // "//./t/f" but skips "//./t/u/g" for its further '/'.
            if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
                name.find('/', prefix.size()) != std::string::npos)
                continue;
            const std::string leaf = name.substr(prefix.size());
            if (receiver.Want(leaf, kind))
                receiver.Add(leaf, kind, 0, 0);
        }
    }
    void Create_Directory(std::string_view name) override {
        Calls.push_back("mkdir " + Full_Name(name));
        // Neither the parent nor an earlier entry is checked, so making the levels in order is
        // left to the code under test.
        Entries[Full_Name(name)] = Entry_Kind::DIRECTORY;
    }
    void Delete_File(std::string_view name) override {
        Calls.push_back("rm " + Full_Name(name));
        Entries.erase(Full_Name(name));
    }
    void Delete_Directory(std::string_view name) override {
        Calls.push_back("rmdir " + Full_Name(name));
        // Removes this one entry and none below it; that a tree is emptied first shows only in
        // Calls.
        Entries.erase(Full_Name(name));
    }
    void Rename(std::string_view, std::string_view) override {}
    void Copy_File(std::string_view, std::string_view) override {}
};

class Directories_Test : public ::testing::Test {
  protected:
    void SetUp() override {
        auto owned = std::make_unique<Map_Provider>();
        // The plain pointer is taken before the move, which leaves owned null. It is valid until
        // TearDown, as Set_Provider keeps the object.
        provider = owned.get();
        Vorn::Named_Files::Set_Provider(std::move(owned));
    }
    // Ends the Map_Provider, so no entry or noted call reaches the next test.
    void TearDown() override { Vorn::Named_Files::Set_Provider(nullptr); }
    Map_Provider* provider = nullptr;
};

TEST_F(Directories_Test, NamePartsOfValidNames) {
    struct Case {
        std::string Name, Simple, Containing, Extension, Base;
    };
    // A lone "y.z" lies in the current directory, "//.". The trailing '/' of "a/b/" is ignored,
    // the extension starts at the last dot, and ".." is a name without an extension despite its
    // dots.
    const std::vector<Case> cases = {
        {"//./x/y.z", "y.z", "//./x", "z", "y"},
        {"//./x", "x", "//.", "", "x"},
        {"y.z", "y.z", "//.", "z", "y"},
        {"a/b/", "b", "a", "", "b"},
        {"a/b.tar.gz", "b.tar.gz", "a", "gz", "b.tar"},
        {"a/..", "..", "a", "", ".."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(D::Simple_Name(c.Name), c.Simple);
        EXPECT_EQ(D::Containing_Directory(c.Name), c.Containing);
        EXPECT_EQ(D::Extension(c.Name), c.Extension);
        EXPECT_EQ(D::Base_Name(c.Name), c.Base);
    }
    EXPECT_EQ(D::Compose("//./x", "y", "z"), "//./x/y.z");
    // An empty directory adds no '/' and an empty extension no dot.
    EXPECT_EQ(D::Compose("", "y", ""), "y");
    EXPECT_EQ(D::Compose_Hierarchical("//./a", "b", "c"), "//./a/b.c");
    // The two functions split a name after its first part, which for a full name is its root:
    // "//." and "a/b", or "a" and "b/c".
    EXPECT_EQ(D::Initial_Directory("//./a/b"), "//.");
    EXPECT_EQ(D::Relative_Name("//./a/b"), "a/b");
    EXPECT_EQ(D::Initial_Directory("a/b/c"), "a");
    EXPECT_EQ(D::Relative_Name("a/b/c"), "b/c");
    // A root has no containing directory, which is a Use_Error; a name with nothing after its
    // first part has no relative name, which is a Name_Error.
    EXPECT_THROW(D::Containing_Directory("//system/"), Use_Error);
    EXPECT_THROW(D::Relative_Name("//."), Name_Error);
    EXPECT_THROW(D::Relative_Name("b"), Name_Error);
    EXPECT_THROW(D::Compose("//./x", "y/z", ""), Name_Error);
}

TEST_F(Directories_Test, InvalidNamesAreRefused) {
    // In turn: empty, a single leading '/', "//" inside the name, ':' before the first '/', and a
    // root that starts with '/'.
    for (const char* name : {"", "/x", "a//b", "x:y", "///x"}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(D::Simple_Name(name), Name_Error);
        EXPECT_THROW(D::Initial_Directory(name), Name_Error);
        // The questions answer false for a bad name, where the functions above raise.
        EXPECT_FALSE(D::Is_Full_Name(name));
        EXPECT_FALSE(D::Is_Relative_Name(name));
        EXPECT_FALSE(D::Is_Simple_Name(name));
    }
}

TEST_F(Directories_Test, PatternsMatchAsTheyShould) {
    struct Case {
        const char* Pattern;
        const char* Name;
        bool Matches;
    };
    // An empty pattern takes every name, '?' needs exactly one character, '!' and '^' both negate
    // a set, and a ']' placed first is a member of it. For "a.txt.txt" the '*' must go on past the
    // first ".txt".
    const std::vector<Case> cases = {
        {"", "anything", true},
        {"*", "", true},
        {"*.ad?", "two.ads", true},
        {"*.ad?", "two.ad", false},
        {"*.ad?", "one.txt", false},
        {"[ot]*", "one.txt", true},
        {"[ot]*", "three.adb", true},
        {"[ot]*", "a", false},
        {"[!ot]*", "a", true},
        {"[^ot]*", "one", false},
        {"[a-c]x", "bx", true},
        {"[a-c]x", "dx", false},
        {"a*b*c", "aXXbYYc", true},
        {"a*b*c", "aXXbYY", false},
        {"*.txt", "a.txt.txt", true},
        {"[]]", "]", true},
        {"?", "", false},
        {"a?c", "abc", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Pattern) + " " + c.Name);
        EXPECT_EQ(D::Matches(c.Pattern, c.Name), c.Matches);
    }
    // An unclosed set is an error whatever the name: in "a[bc" the name "a" is used up before the
    // set begins, and the pattern is still refused.
    for (const char* bad : {"[", "a[bc", "[!"})
        EXPECT_THROW(D::Matches(bad, "a"), Name_Error) << bad;
}

TEST_F(Directories_Test, CreatePathMakesOnlyTheMissingLevels) {
    // Put straight into the map, so it leaves no line in Calls.
    provider->Entries["//./a"] = Entry_Kind::DIRECTORY;
    D::Create_Path("a/b/c");
    // "a" exists and is not made again; "b" comes before "c", which lies in it.
    EXPECT_EQ(provider->Calls, (std::vector<std::string>{"mkdir //./a/b", "mkdir //./a/b/c"}));
    // A file in the place of a level stops the path, and nothing is made below it.
    provider->Entries["//./f"] = Entry_Kind::ORDINARY_FILE;
    EXPECT_THROW(D::Create_Path("f/g"), Use_Error);
    EXPECT_FALSE(provider->Exists("f/g"));
}

TEST_F(Directories_Test, DeleteTreeGoesDepthFirstAndNeverDeletesARoot) {
    for (const char* directory : {"//./t", "//./t/u"})
        provider->Entries[directory] = Entry_Kind::DIRECTORY;
    for (const char* file : {"//./t/f", "//./t/u/g", "//./keep"})
        provider->Entries[file] = Entry_Kind::ORDINARY_FILE;

    // The root is refused with and without its trailing '/'.
    EXPECT_THROW(D::Delete_Tree("//."), Use_Error);
    EXPECT_THROW(D::Delete_Tree("//./"), Use_Error);
    EXPECT_TRUE(provider->Calls.empty()) << "nothing is deleted before the root is refused";
    // An ordinary file is not a tree.
    EXPECT_THROW(D::Delete_Tree("keep"), Name_Error);

    D::Delete_Tree("t");
    // Each directory goes after its contents: "g" before "u", and "t" last. "f" precedes "u"
    // because the search is in name order.
    EXPECT_EQ(provider->Calls, (std::vector<std::string>{"rm //./t/f", "rm //./t/u/g",
                                                         "rmdir //./t/u", "rmdir //./t"}));
    EXPECT_TRUE(provider->Exists("keep"));
}

TEST_F(Directories_Test, ASearchKeepsWhatItFoundWhenItStarted) {
    provider->Entries["//./one.txt"] = Entry_Kind::ORDINARY_FILE;
    provider->Entries["//./two.ads"] = Entry_Kind::ORDINARY_FILE;
    provider->Entries["//./d"] = Entry_Kind::DIRECTORY;
    D::Search_Type search;
    search.Start(".", "*.*", {false, true, false});
    // Fits the pattern but arrives after Start, so the search must not show it. By name it would
    // stand between the other two.
    provider->Entries["//./three.adb"] = Entry_Kind::ORDINARY_FILE;
    std::vector<std::string> seen;
    while (search.More_Entries()) {
        const D::Directory_Entry entry = search.Get_Next_Entry();
        seen.push_back(entry.Full_Name);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"//./one.txt", "//./two.ads"}));
    EXPECT_THROW(search.Get_Next_Entry(), Use_Error);
    EXPECT_THROW(search.Start("one.txt", ""), Name_Error);
    // A bad pattern is refused by Start itself, before an entry is asked for.
    EXPECT_THROW(search.Start(".", "["), Name_Error);
}

TEST(Text_IO_Numbers, ImagesOfNumbersAndLiterals) {
    namespace T = Vorn::Text_IO;
    // Numbers are padded on the left, here to 11 characters.
    EXPECT_EQ(T::Integer_Text(-42, T::Integer_Width, 10), "        -42");
    EXPECT_EQ(T::Integer_Text(12345678901, 20, 10), "         12345678901");
    // Width 0 adds no padding. A base other than 10 is written around the digits, and the sign
    // goes before the base: -5 in base 2 is "-2#101#".
    EXPECT_EQ(T::Integer_Text(255, 0, 16), "16#FF#");
    EXPECT_EQ(T::Integer_Text(-5, 0, 2), "-2#101#");
    // The smallest value has no positive counterpart in 64 bits, so it can't simply be negated to
    // get its digits.
    EXPECT_EQ(T::Integer_Text(INT64_MIN, 0, 10), "-9223372036854775808");
    // The width is a minimum: three digits in a width of 2 are not cut.
    EXPECT_EQ(T::Integer_Text(123, 2, 10), "123");
    EXPECT_THROW(T::Integer_Text(1, 0, 17), Use_Error);
    // Literals are padded on the right, unlike numbers: 5 letters and 2 blanks.
    EXPECT_EQ(T::Enumeration_Text("Green", 7, T::Type_Set::UPPER_CASE), "GREEN  ");
    std::array<char, 4> four{};
    T::Put_Integer(four, 7, 10);
    EXPECT_EQ(std::string(four.data(), 4), "   7");
    // The array's size is a firm limit: "-1000" needs 5 characters, and 4 raise Layout_Error.
    EXPECT_THROW(T::Put_Integer(four, -1000, 10), T::Layout_Error);
    std::array<char, 8> eight{};
    T::Put_Enumeration(eight, "BLUE", T::Type_Set::LOWER_CASE);
    EXPECT_EQ(std::string(eight.data(), 8), "blue    ");
}

} // namespace
