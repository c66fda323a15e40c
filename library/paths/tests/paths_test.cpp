// Roots, named directories, //library entries and the layers of //state.
#include <vector>

#include "library/runtime/file_errors.hpp"
#include "testing/loopback/paths_fixture.hpp"

namespace Vorn::Paths_Tests {

using namespace Testing;
namespace {

using Fake_Files::Access;
using File_Errors::Name_Error;
using File_Errors::Use_Error;
using Paths::Directory_Kind;
using Paths::Location;
using Writable_Client = Paths::Writable_Directory_Client;

using Roots = Paths_Fixture;

// Each call uses a Location of its own, so a refused path can't disturb one that the test still
// holds.
std::string Resolve_Error(std::string_view path) {
    Location location;
    return Message_Of<Name_Error>([&] { Paths::Resolve(path, location); });
}

TEST_F(Roots, TheCurrentDirectoryIsBoundByRoleWithoutRegardToCase) {
    Files->Add_File("a/b.txt", "text");
    EXPECT_EQ(Resolve_Error("b.txt"), "'b.txt': there is no current directory");
    EXPECT_FALSE(Paths::Has_Current_Directory());
    Paths::Bind_Role("Files.Current_Directory", 0); // a null cap does nothing
    // A live cap under a role that isn't a current-directory role must not be taken for the
    // current directory.
    Paths::Bind_Role("Files.Elsewhere", Files->Serve_Directory("", Access::WRITABLE));
    EXPECT_FALSE(Paths::Has_Current_Directory());
    // The odd mixture of cases is the point: the role still matches, and the word "writable" in it
    // decides the kind checked below.
    Bind("files.current_writable_DIRECTORY", "", Access::WRITABLE);
    ASSERT_TRUE(Paths::Has_Current_Directory());
    EXPECT_EQ(Paths::Current_Directory_Kind(), Directory_Kind::Writable_Directory);

    // Resolving walks every name but the last. Here it opens "a" and leaves "b.txt" as the
    // location's name, to be looked up in that directory.
    Location location;
    Paths::Resolve("a/b.txt", location);
    EXPECT_EQ(Paths::Name(location), "b.txt");
    EXPECT_EQ(Paths::Kind(location), Directory_Kind::Writable_Directory);
    EXPECT_NE(Paths::Directory(location).Find_Entry("b.txt"), 0);

    // The message quotes the whole path but names only the step where the walk stopped: a file in
    // the middle is refused in the same words as a missing name.
    EXPECT_EQ(Resolve_Error("a/b.txt/c"), "'a/b.txt/c': there is no directory b.txt");
    EXPECT_EQ(Resolve_Error("nowhere/c"), "'nowhere/c': there is no directory nowhere");
    EXPECT_EQ(Message_Of<Name_Error>([&] { Paths::Resolve_Directory("a/b.txt", location); }),
              "'a/b.txt' is not a directory");

    // A relative change starts from the current path, so //. becomes //./a, and later relative
    // names are parsed and resolved below it.
    Paths::Change_Directory("a");
    EXPECT_EQ(Paths::Current_Path(), "//./a");
    EXPECT_EQ(Paths::Parse("z"), "//./a/z");
    Paths::Resolve("b.txt", location);
    EXPECT_NE(Paths::Directory(location).Find_Entry("b.txt"), 0);
    EXPECT_EQ(Message_Of<Name_Error>([] { Paths::Change_Directory("b.txt"); }),
              "'b.txt' is not a directory");
    // The refused change must leave the current path as it was.
    EXPECT_EQ(Paths::Current_Path(), "//./a");
}

TEST_F(Roots, DirectoriesBelowAFixedDirectoryAreFixed) {
    Files->Add_Directory("d/e");
    Bind("Files.Current_Fixed_Directory", "", Access::FIXED);
    Location location;
    // Resolve_Directory walks the last name too, so no name is left over and the location stands
    // for "e" itself.
    Paths::Resolve_Directory("d/e", location);
    EXPECT_FALSE(Paths::Has_Name(location));
    // The kind comes from the role's fixed directory and is carried down through "d" to "e".
    EXPECT_EQ(Paths::Kind(location), Directory_Kind::Fixed_Directory);
}

TEST_F(Roots, NamedDirectoriesRegisteredAndGiven) {
    Files->Add_File("docs/a.txt", "A");
    Files->Add_File("home/h.txt", "H");
    Files->Add_Directory("state");
    Writable_Client docs(Files->Serve_Directory("docs", Access::WRITABLE));
    // Kept so that the end of the test can tell whether removing the registration deleted the
    // caller's cap.
    const Loopback::Cap docs_cap = docs.Writable_Directory_Cap();

    const struct {
        std::string Name;
        std::string Message;
    } refused[] = {
        {"", "a directory's name is empty"},
        {".", "'.': the name is the run-time system's"},
        {"..", "'..': the name is the run-time system's"},
        {"a/b", "'a/b': a name has no '/' or ':'"},
        {"a:b", "'a:b': a name has no '/' or ':'"},
    };
    for (const auto& each : refused)
        EXPECT_EQ(Message_Of<Name_Error>([&] { Paths::Add_Named_Directory(each.Name, docs); }),
                  each.Message);
    // A client that was never given a cap is a Use_Error, not a Name_Error: the name "x" is good
    // but the object can't be used.
    Interfaces::Files::Directory::Client::Directory_Client no_cap;
    EXPECT_EQ(Message_Of<Use_Error>([&] { Paths::Add_Named_Directory("x", no_cap); }),
              "//x: the directory has no cap");

    Paths::Add_Named_Directory("docs", docs);
    Location location;
    Paths::Resolve("//docs/a.txt", location);
    EXPECT_EQ(Paths::Kind(location), Directory_Kind::Writable_Directory);
    EXPECT_EQ(Paths::Name(location), "a.txt");
    Paths::Close(location);

    // A registered "state" hides the package state's meaning.
    Writable_Client other(Files->Serve_Directory("home", Access::WRITABLE));
    Paths::Add_Named_Directory("state", other);
    Paths::Resolve("//state/h.txt", location);
    // With the name registered, //state is an ordinary directory with a single layer, and h.txt is
    // found straight in "home".
    EXPECT_FALSE(location.Layered);
    EXPECT_NE(Paths::Directory(location).Find_Entry("h.txt"), 0);
    Paths::Close(location);

    Paths::Remove_Named_Directory("docs");
    // Removing a name that was never registered does nothing.
    Paths::Remove_Named_Directory("never there");
    EXPECT_EQ(Resolve_Error("//docs/a.txt"), "'//docs/a.txt': there is no directory named //docs");
    EXPECT_TRUE(Loopback::Is_Live(docs_cap)); // the caller's cap stays the caller's

    // The named-directories role answers any other root.
    Paths::Bind_Role("Files.Named_Directories",
                     Fake_Files::Serve_Directory_Names({{"home", {Files, "home", Access::FIXED}}}));
    Paths::Resolve("//home/h.txt", location);
    // The entry is served with fixed access, yet a directory reached through this role is resolved
    // as a plain one.
    EXPECT_EQ(Paths::Kind(location), Directory_Kind::Directory);
    EXPECT_NE(Paths::Directory(location).Find_Entry("h.txt"), 0);
    Paths::Close(location);
    EXPECT_EQ(Resolve_Error("//nowhere/x"), "'//nowhere/x': there is no directory named //nowhere");
    // The registered "state" is still in place here, but it doesn't supply //cache: that takes a
    // package state bound by its role.
    EXPECT_EQ(Resolve_Error("//cache"), "'//cache': there is no directory named //cache");
}

TEST_F(Roots, LibraryEntries) {
    Files->Add_File("lib/foo/readme", "R");
    Files->Add_Directory("lib/bar");
    // Until an entry is added, //library is refused like any unknown root.
    EXPECT_EQ(Resolve_Error("//library"), "'//library': there is no directory named //library");
    // The entry's key is the name in lower case with the dot turned into a hyphen, so "Foo.Bar" is
    // reached as //library/foo-bar.
    Paths::Add_Library("Foo.Bar", Files->Serve_Directory("lib/foo", Access::WRITABLE));
    Paths::Add_Library("alpha", Files->Serve_Directory("lib/bar", Access::WRITABLE));
    // An empty name and a null cap are both passed over; the list of keys below shows that neither
    // made an entry.
    Paths::Add_Library("", Files->Serve_Directory("lib/bar", Access::WRITABLE));
    Paths::Add_Library("ignored", 0);

    Location location;
    Paths::Resolve("//library/foo-bar/readme", location);
    EXPECT_EQ(Paths::Kind(location), Directory_Kind::Directory); // entries are plain directories
    EXPECT_NE(Paths::Directory(location).Find_Entry("readme"), 0);
    Paths::Resolve_Directory("//library/foo-bar", location);
    EXPECT_FALSE(Paths::Has_Name(location));

    // Only Add_Library turns a name into a key. A path must give the key itself, so the original
    // spelling finds nothing.
    EXPECT_EQ(Resolve_Error("//library/Foo.Bar/readme"),
              "'//library/Foo.Bar/readme': there is no directory named //library/Foo.Bar");
    // The bare root resolves, but to no directory object: Current stays null, and callers must
    // test Is_Library before asking for a directory.
    Paths::Resolve("//library", location);
    EXPECT_TRUE(Paths::Is_Library(location));
    EXPECT_EQ(location.Current, nullptr);
    EXPECT_EQ(Message_Of<Use_Error>([&] { Paths::Directory(location); }),
              "//library has no directory of its own: it can only be listed");

    std::vector<std::string> keys;
    Paths::Iterate_Library([&](std::string_view key, Paths::Directory_Object& directory) {
        keys.emplace_back(key);
        EXPECT_GE(directory.Entry_Count(), 0);
    });
    // The keys come in alphabetical order, although foo-bar was added before alpha.
    EXPECT_EQ(keys, (std::vector<std::string>{"alpha", "foo-bar"}));

    // Replacing an entry keeps one entry under the key.
    Paths::Add_Library("ALPHA", Files->Serve_Directory("lib/foo", Access::DIRECTORY));
    keys.clear();
    Paths::Iterate_Library(
        [&](std::string_view key, Paths::Directory_Object&) { keys.emplace_back(key); });
    EXPECT_EQ(keys.size(), 2u);
    // "ALPHA" becomes the key "alpha", which now leads to lib/foo. The readme proves it, since the
    // lib/bar served before has none.
    Paths::Resolve("//library/alpha/readme", location);
    EXPECT_NE(Paths::Directory(location).Find_Entry("readme"), 0);
}

using State_Layers = Paths_Fixture;

TEST_F(State_Layers, ALeafComesFromTheLayerThatHasIt) {
    Files->Add_File("library/only-lib", "L");
    Files->Add_File("library/both", "L");
    Files->Add_File("state/both", "S");
    Files->Add_Directory("library/tools");
    // The package state is the upper layer and the package library the lower one. Where both have
    // a name, the upper one wins.
    Bind("Files.Package_State", "state", Access::WRITABLE);
    Bind("Files.Package_Library", "library", Access::WRITABLE);

    Location location;
    Paths::Resolve("//state/both", location);
    EXPECT_EQ(location.Current, location.Upper);
    Paths::Resolve("//state/only-lib", location);
    EXPECT_EQ(location.Current, location.Lower);
    // The library was bound writable, yet its layer is resolved as a plain directory, so nothing
    // gets written there.
    EXPECT_EQ(Paths::Kind(location), Directory_Kind::Directory);
    // Inner_Path holds the directories the state still lacks. This file lies directly in the root,
    // which the state has, so it is empty.
    EXPECT_TRUE(location.Inner_Path.empty());
    // Rewriting a file of the library writes it into the state.
    Paths::Make_Writable(location);
    EXPECT_EQ(location.Current, location.Upper);
    EXPECT_EQ(Paths::Kind(location), Directory_Kind::Writable_Directory);
    // The one entry is "both": Make_Writable only pointed the location at the state, and the file
    // appears when the caller writes it.
    EXPECT_EQ(Files->Lookup("state")->Entries.size(), 1u); // nothing made yet

    // A directory of the library is not copied up.
    Paths::Resolve("//state/tools", location);
    EXPECT_EQ(location.Current, location.Lower);
    Paths::Make_Writable(location);
    // Make_Writable leaves the location on the library here, so a caller must look at Current or
    // Kind afterwards and not assume that it can write.
    EXPECT_EQ(location.Current, location.Lower);

    // A new name goes to the state.
    Paths::Resolve("//state/new", location);
    // A name that neither layer has resolves to the upper one, ready to be created there.
    EXPECT_EQ(location.Current, location.Upper);
}

TEST_F(State_Layers, DirectoriesOnlyTheLibraryHasAreMadeInTheState) {
    Files->Add_File("library/a/b", "L");
    Files->Add_File("library/a/c/d", "L");
    Files->Add_Directory("state");
    Bind("Files.Package_State", "state", Access::WRITABLE);
    Bind("Files.Package_Library", "library", Access::DIRECTORY);

    Location location;
    Paths::Resolve("//state/a/c/d", location);
    // The state has neither "a" nor "c", so both are remembered, with a trailing slash, for
    // Make_Writable to create.
    EXPECT_EQ(location.Inner_Path, "a/c/");
    EXPECT_EQ(location.Current, location.Lower);
    Paths::Make_Writable(location);
    // Once the directories are made, the remembered path is emptied and the location moves to the
    // new state/a/c.
    EXPECT_TRUE(location.Inner_Path.empty());
    EXPECT_EQ(location.Current, location.Upper);
    EXPECT_NE(Files->Lookup("state/a/c"), nullptr);
    EXPECT_EQ(Files->Lookup("state/a/c/d"), nullptr); // the file itself is the caller's to write

    // Now the state has a/c: the walk goes down both layers.
    Paths::Resolve("//state/a/c/d", location);
    EXPECT_TRUE(location.Inner_Path.empty());
    // The directories now exist in both layers, but "d" itself is still only in the library, so
    // the location's current layer is the lower one.
    EXPECT_EQ(location.Current, location.Lower);
    // For a directory that both layers have, the location's current one is the state's, and the
    // library's stays within reach through Lower_Directory. A listing needs both: "b" is only in
    // the lower one.
    Paths::Resolve_Directory("//state/a", location);
    EXPECT_EQ(location.Current, location.Upper);
    ASSERT_NE(Paths::Lower_Directory(location), nullptr);
    EXPECT_NE(Paths::Lower_Directory(location)->Find_Entry("b"), 0);
}

TEST_F(State_Layers, AFileInTheStateHidesTheLibrary) {
    Files->Add_File("library/a/b", "L");
    Files->Add_File("state/a", "a file");
    Bind("Files.Package_State", "state", Access::WRITABLE);
    Bind("Files.Package_Library", "library", Access::DIRECTORY);
    // The state's file "a" takes the place of the library's directory "a" entirely. The walk
    // doesn't fall back to the lower layer, although library/a/b exists.
    EXPECT_EQ(Resolve_Error("//state/a/b"), "'//state/a/b': there is no directory a");
}

TEST_F(State_Layers, TheLibraryAloneAndTheCache) {
    Files->Add_File("library/x", "L");
    Bind("Files.Package_Library", "library", Access::DIRECTORY);
    Location location;
    Paths::Resolve("//state/x", location);
    // The location still counts as layered with the library alone, so code that handles layers
    // must expect a null Upper.
    EXPECT_TRUE(location.Layered);
    EXPECT_EQ(location.Upper, nullptr);
    EXPECT_EQ(Paths::Kind(location), Directory_Kind::Directory);
    // The library alone isn't enough for //cache, which lives inside the state.
    EXPECT_EQ(Resolve_Error("//cache/y"), "'//cache/y': there is no directory named //cache");

    Files->Add_Directory("state");
    Bind("Files.Package_State", "state", Access::WRITABLE);
    // Resolving a path in //cache creates the directory "cache" in the state; the file "y" isn't
    // made.
    Paths::Resolve("//cache/y", location);
    EXPECT_EQ(Paths::Kind(location), Directory_Kind::Writable_Directory);
    EXPECT_NE(Files->Lookup("state/cache"), nullptr);
    Paths::Resolve("//cache/y", location); // asked for again, and given back
    // The second resolution found the same "cache" directory and added nothing beside it.
    EXPECT_EQ(Files->Lookup("state")->Entries.size(), 1u);
}

TEST_F(Roots, ALocationClosesWhatItOpened) {
    Files->Add_File("a/b/c", "C");
    Bind("Files.Current_Writable_Directory", "", Access::WRITABLE);
    {
        // Without this first round, the method caps that the client fetches and keeps would be
        // counted below as left open.
        Location warm_up; // the current directory's client fetches its method caps once
        Paths::Resolve("a/b/c", warm_up);
    }
    // The count that every way of ending a location must return to: an explicit Close, the
    // destructor and a failed walk.
    const std::size_t live = Loopback::Live_Caps();
    {
        Location location;
        Paths::Resolve("a/b/c", location);
        EXPECT_GT(Loopback::Live_Caps(), live);
        Paths::Resolve("a/b", location); // closes what the first resolution opened
        Paths::Close(location);
        EXPECT_EQ(Loopback::Live_Caps(), live);
        // Resolved once more so that the destructor, at the end of this block, has something to
        // close.
        Paths::Resolve("a/b/c", location);
    }
    EXPECT_EQ(Loopback::Live_Caps(), live);
    // The walk opens "a" before it fails at "x", so the failure path too must give back what was
    // opened.
    EXPECT_EQ(Resolve_Error("a/x/c"), "'a/x/c': there is no directory x");
    EXPECT_EQ(Loopback::Live_Caps(), live);
}

} // namespace
} // namespace Vorn::Paths_Tests
