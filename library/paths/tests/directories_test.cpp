// The directory provider: what each of the run time's directory operations answers, the
// messages of its refusals, and that nothing stays open afterwards.
#include <string>
#include <tuple>
#include <vector>

#include "library/interfaces/files/writable_directory.hpp"
#include "library/interfaces/streams/releasable_writer.hpp"
#include "library/paths/paths_directories.hpp"
#include "library/runtime/file_errors.hpp"
#include "library/runtime/named_files.hpp"
#include "testing/loopback/paths_fixture.hpp"

namespace Vorn::Paths_Tests {

using namespace Testing;
namespace {

using Fake_Files::Access;
using File_Errors::Name_Error;
using File_Errors::Use_Error;
using Named_Files::Entry_Kind;
namespace WD = Interfaces::Files::Writable_Directory;

// Runs the directory provider against a fake file tree and checks answers, exact refusal messages
// and the number of caps held. SetUp fills the tree, binds its root as the current directory and
// records the cap count in Live; TearDown compares the count again, so each test also checks for
// leaks. A test that changes the bindings or adds directories must take Live anew before it ends.
// Refusals are provoked by listing endpoints in Files->Refused, and Listing collects what a search
// reports.
class Directory_Provider : public Paths_Fixture {
  protected:
    void SetUp() override {
        Paths_Fixture::SetUp();
        Files->Add_File("docs/a.txt", "alpha");
        Files->Add_File("docs/sub/b.txt", "beta");
        Files->Add_Directory("docs/empty");
        Files->Add_File("dev/tty", "", Fake_Files::Node_Kind::SPECIAL_FILE);
        Bind("Files.Current_Writable_Directory", "", Access::WRITABLE);
        ASSERT_TRUE(Named_Files::Has_Provider());
        ASSERT_TRUE(Paths::Directories::Installed());
        // The current directory's client fetches its method caps on first use and keeps them.
        Provider().Exists("docs");
        // Taken after the warm-up call above; otherwise the caps that the client keeps would look
        // like a leak in each test.
        Live = Loopback::Live_Caps();
    }

    void TearDown() override {
        // Must come before the base class's TearDown, so that the count is taken while the fixture
        // is still in place.
        EXPECT_EQ(Loopback::Live_Caps(), Live) << "a location or client was left open";
        Paths_Fixture::TearDown();
    }

    static Named_Files::Named_File_Provider& Provider() { return Named_Files::Provider(); }

    // The number of caps expected at the end of the test.
    std::size_t Live = 0;
};

// Refuses the name "skip" in Want, so a test can see that Add isn't called for an unwanted entry.
// The time passed to Add is dropped, which leaves name, kind and size to compare.
struct Listing final : Named_Files::Entry_Receiver {
    bool Want(std::string_view name, Entry_Kind) override { return name != "skip"; }
    void Add(std::string_view name, Entry_Kind kind, std::int64_t size, std::uint64_t) override {
        Entries.emplace_back(std::string(name), kind, size);
    }
    std::vector<std::tuple<std::string, Entry_Kind, std::int64_t>> Entries;
};

TEST_F(Directory_Provider, ExistsKindSizeAndTime) {
    // Exists answers false for names that lead nowhere, but the empty name still raises
    // Name_Error.
    EXPECT_EQ(Message_Of<Name_Error>([] { Provider().Exists(""); }), "a name is empty");
    EXPECT_TRUE(Provider().Exists("//."));
    EXPECT_TRUE(Provider().Exists("docs/a.txt"));
    EXPECT_FALSE(Provider().Exists("docs/none"));
    // A missing directory on the way and an unknown root both count as "does not exist", not as
    // errors.
    EXPECT_FALSE(Provider().Exists("docs/none/deeper"));
    EXPECT_FALSE(Provider().Exists("//unknown/x"));
    // Full_Name works on the text: "." vanishes and ".." takes "sub" away again.
    EXPECT_EQ(Provider().Full_Name("docs/./sub/../a.txt"), "//./docs/a.txt");
    EXPECT_EQ(Provider().Current_Directory(), "//.");

    EXPECT_EQ(Provider().Kind("//."), Entry_Kind::DIRECTORY);
    EXPECT_EQ(Provider().Kind("docs/sub"), Entry_Kind::DIRECTORY);
    EXPECT_EQ(Provider().Kind("docs/a.txt"), Entry_Kind::ORDINARY_FILE);
    EXPECT_EQ(Provider().Kind("dev/tty"), Entry_Kind::SPECIAL_FILE);
    // Unlike Exists, Kind has to find the entry, so a missing one raises.
    EXPECT_EQ(Message_Of<Name_Error>([] { Provider().Kind("docs/none"); }),
              "'docs/none' was not found");

    // "alpha" has 5 bytes.
    EXPECT_EQ(Provider().Size("docs/a.txt"), 5);
    // A root exists, so asking for its size is a Use_Error about how it is used and not a
    // Name_Error.
    EXPECT_EQ(Message_Of<Use_Error>([] { Provider().Size("//."); }), "'//.' is a root directory");
    EXPECT_EQ(Message_Of<Use_Error>([] { Provider().Size("docs/sub"); }),
              "'docs/sub' is not an ordinary file");
    EXPECT_EQ(Provider().Modification_Time("docs/a.txt"), Files->Lookup("docs/a.txt")->Modified);
    // A root has a modification time although it has no size.
    EXPECT_EQ(Provider().Modification_Time("//."), Files->Root->Modified);

    // From here on relative names start at docs, which is why "sub/b.txt" and "a.txt" are found
    // without a prefix.
    Provider().Set_Directory("docs");
    EXPECT_EQ(Provider().Current_Directory(), "//./docs");
    EXPECT_TRUE(Provider().Exists("sub/b.txt"));
    EXPECT_EQ(Message_Of<Name_Error>([] { Provider().Set_Directory("a.txt"); }),
              "'a.txt' is not a directory");
}

TEST_F(Directory_Provider, WithoutACurrentDirectoryNothingExistsThere) {
    // Drops the current directory that SetUp bound. Exists must then answer false for relative
    // names and for "//." itself, without raising.
    Paths::Reset();
    EXPECT_FALSE(Provider().Exists("//."));
    EXPECT_FALSE(Provider().Exists("docs"));
    // The reset changed the number of caps held, so the count from SetUp no longer applies.
    Live = Loopback::Live_Caps();
}

// The order matters: docs/sub must still hold b.txt when its deletion is refused, and docs/new,
// made first, is later the taken target of a rename.
TEST_F(Directory_Provider, ChangesAndTheirRefusals) {
    Provider().Create_Directory("docs/new");
    EXPECT_NE(Files->Lookup("docs/new"), nullptr);
    EXPECT_EQ(Message_Of<Use_Error>([] { Provider().Create_Directory("docs/sub"); }),
              "'docs/sub' already exists");
    // A root counts as an existing directory, so creating it gets the same message as any other
    // taken name.
    EXPECT_EQ(Message_Of<Use_Error>([] { Provider().Create_Directory("//."); }),
              "'//.' already exists");

    // Each of the two deletions refuses the other's kind of entry, so a wrong call can't remove
    // it.
    EXPECT_EQ(Message_Of<Name_Error>([] { Provider().Delete_File("docs/sub"); }),
              "'docs/sub' is a directory");
    EXPECT_EQ(Message_Of<Name_Error>([] { Provider().Delete_Directory("docs/a.txt"); }),
              "'docs/a.txt' is not a directory");
    // docs/sub still contains b.txt here.
    EXPECT_EQ(Message_Of<Use_Error>([] { Provider().Delete_Directory("docs/sub"); }),
              "'docs/sub' was not deleted (it may have entries)");
    EXPECT_EQ(Message_Of<Use_Error>([] { Provider().Delete_File("//."); }),
              "'//.' is a root directory");
    EXPECT_EQ(Message_Of<Name_Error>([] { Provider().Delete_File("docs/none"); }),
              "'docs/none' was not found");
    Provider().Delete_Directory("docs/empty");
    Provider().Delete_File("docs/sub/b.txt");
    Provider().Delete_File("dev/tty"); // a special file goes like an ordinary one
    EXPECT_EQ(Files->Lookup("docs/empty"), nullptr);
    EXPECT_EQ(Files->Lookup("docs/sub/b.txt"), nullptr);
    EXPECT_EQ(Files->Lookup("dev/tty"), nullptr);

    // The directory "other" was never added, yet the message is about different directories and
    // not about a missing name.
    EXPECT_EQ(Message_Of<Use_Error>([] { Provider().Rename("docs/a.txt", "other/a.txt"); }),
              "'docs/a.txt' and 'other/a.txt' are in different directories");
    EXPECT_EQ(Message_Of<Use_Error>([] { Provider().Rename("docs/a.txt", "docs/new"); }),
              "'docs/new' already exists");
    // Neither x nor y is a known root; the refusal is still the one for root directories.
    EXPECT_EQ(Message_Of<Use_Error>([] { Provider().Rename("//x", "//y"); }),
              "a root directory can't be renamed");
    EXPECT_EQ(Message_Of<Name_Error>([] { Provider().Rename("docs/none", "docs/n2"); }),
              "'docs/none' was not found");
    // "docs/./z.txt" names the same directory as "docs/a.txt" once the "." is applied, so the
    // rename is allowed.
    Provider().Rename("docs/a.txt", "docs/./z.txt");
    EXPECT_EQ(Files->Content("docs/z.txt"), "alpha");
}

TEST_F(Directory_Provider, ReadOnlyDirectoriesCannotBeChanged) {
    // Both lesser kinds of directory must refuse creating, deleting and renaming with the same
    // words. Each round starts from a reset, so just the one binding under test is in force.
    for (Access access : {Access::DIRECTORY, Access::FIXED}) {
        Paths::Reset();
        Bind(access == Access::FIXED ? "Files.Current_Fixed_Directory" : "Files.Current_Directory",
             "docs", access);
        EXPECT_EQ(Message_Of<Use_Error>([] { Provider().Create_Directory("made"); }),
                  "'made': the directory can't be changed");
        EXPECT_EQ(Message_Of<Use_Error>([] { Provider().Delete_File("a.txt"); }),
                  "'a.txt': the directory can't be changed");
        // The message quotes the old name, not the new one.
        EXPECT_EQ(Message_Of<Use_Error>([] { Provider().Rename("a.txt", "b.txt"); }),
                  "'a.txt': the directory can't be changed");
        // An existing name is refused before any change is tried.
        EXPECT_EQ(Message_Of<Use_Error>([] { Provider().Create_Directory("sub"); }),
                  "'sub' already exists");
    }
    // After both rounds the file is still there under its old name and with its old content.
    EXPECT_EQ(Files->Content("docs/a.txt"), "alpha");
    Live = Loopback::Live_Caps();
}

TEST_F(Directory_Provider, ARefusingServerLeavesNothingOpen) {
    // With the lookup itself refused, Kind and Size raise Use_Error with the full path of the
    // caller, whereas Exists turns the same failure into false.
    Files->Refused = {WD::Find_Entry_Endpoint};
    EXPECT_EQ(Message_Of<Use_Error>([] { Provider().Kind("docs/sub/b.txt"); }),
              "'docs/sub/b.txt': the directory refused the call");
    EXPECT_EQ(Message_Of<Use_Error>([] { Provider().Size("docs/a.txt"); }),
              "'docs/a.txt': the directory refused the call");
    EXPECT_FALSE(Provider().Exists("docs/a.txt"));
    // Checked here as well as in TearDown, so that a leak from the failed lookups shows up before
    // the next case.
    EXPECT_EQ(Loopback::Live_Caps(), Live);
    // Replaces the earlier refusal, so the lookup works again and the failure comes from the
    // deletion.
    Files->Refused = {WD::Delete_File_Endpoint};
    EXPECT_EQ(Message_Of<Use_Error>([] { Provider().Delete_File("docs/a.txt"); }),
              "'docs/a.txt': the directory refused the call");
}

TEST_F(Directory_Provider, CopiesGoThroughACommittedVersion) {
    Files->Add_File("docs/empty-source", "");
    // 1025 bytes, one more than the first write below takes, so the copy needs a second piece.
    Files->Add_File("docs/big", std::string(1024, 'x') + "y");
    Provider().Copy_File("docs/empty-source", "docs/copy");
    EXPECT_EQ(Files->Content("docs/copy"), "");
    // Copying an empty file still commits a version once.
    EXPECT_EQ(Files->Commits, 1u);

    // The earlier copy may have written too, so the count is compared as a difference.
    const std::size_t writes = Files->Writes;
    Provider().Copy_File("docs/big", "docs/sub/b.txt"); // replaces an existing file
    EXPECT_EQ(Files->Content("docs/sub/b.txt"), std::string(1024, 'x') + "y");
    EXPECT_EQ(Files->Writes - writes, 2u); // 1024 bytes, then 1

    // A wrong source is a Name_Error, while the wrong targets below are Use_Errors.
    EXPECT_EQ(Message_Of<Name_Error>([] { Provider().Copy_File("docs/sub", "docs/x"); }),
              "'docs/sub' is not an ordinary file");
    EXPECT_EQ(Message_Of<Use_Error>([] { Provider().Copy_File("docs/a.txt", "//."); }),
              "'//.' is a directory");
    EXPECT_EQ(Message_Of<Use_Error>([] { Provider().Copy_File("docs/a.txt", "docs/sub"); }),
              "'docs/sub' is not an ordinary file");

    // A failed copy leaves the target's old content: its version is released uncommitted.
    const std::size_t commits = Files->Commits;
    const std::size_t released = Files->Versions_Released;
    Files->Refused = {Interfaces::Streams::Releasable_Writer::Write_Endpoint};
    // The target doesn't exist yet. It is created before the write fails, which is why it is found
    // empty further down.
    EXPECT_EQ(Message_Of<Use_Error>([] { Provider().Copy_File("docs/a.txt", "docs/copy2"); }),
              "'docs/copy2': the directory refused the call");
    // Here the target exists, and its 1025 bytes must survive the failed copy.
    EXPECT_EQ(Message_Of<Use_Error>([] { Provider().Copy_File("docs/a.txt", "docs/big"); }),
              "'docs/big': the directory refused the call");
    // The refusal is lifted before the results are checked.
    Files->Refused.clear();
    EXPECT_EQ(Files->Content("docs/big"), std::string(1024, 'x') + "y");
    EXPECT_EQ(Files->Content("docs/copy2"), ""); // created, never committed
    EXPECT_EQ(Files->Commits, commits);
    // One release for each of the two failed copies, with no commit in between.
    EXPECT_EQ(Files->Versions_Released, released + 2);
}

TEST_F(Directory_Provider, CopiesIntoReadOnlyDirectories) {
    Files->Add_File("fixed/old", "old");
    Files->Add_File("plain/old", "old");
    Interfaces::Files::Directory::Client::Directory_Client source(
        Files->Serve_Directory("docs", Access::DIRECTORY));
    // Makes docs reachable as "//src", so the source stays the same while the current directory is
    // bound anew to each kind of target.
    Paths::Add_Named_Directory("src", source);

    // A fixed directory rewrites its files through a new version, but makes none.
    Bind("Files.Current_Fixed_Directory", "fixed", Access::FIXED);
    Provider().Copy_File("//src/a.txt", "old");
    EXPECT_EQ(Files->Content("fixed/old"), "alpha");
    // "new" has no entry in the fixed directory and would have to be created.
    EXPECT_EQ(Message_Of<Use_Error>([] { Provider().Copy_File("//src/a.txt", "new"); }),
              "'new': the directory can't be changed");

    Bind("Files.Current_Directory", "plain", Access::DIRECTORY);
    // "old" does exist here, but a plain directory can't even rewrite it; the message therefore
    // differs from the one for the fixed directory.
    EXPECT_EQ(Message_Of<Use_Error>([] { Provider().Copy_File("//src/a.txt", "old"); }),
              "'old' is in a read-only directory");
    EXPECT_EQ(Files->Content("plain/old"), "old");

    // The target "x" couldn't be written either, but the message is about the source.
    Files->No_File_Caps = true;
    EXPECT_EQ(Message_Of<Use_Error>([] { Provider().Copy_File("//src/a.txt", "x"); }),
              "'//src/a.txt' can't be read");
    Live = Loopback::Live_Caps();
}

TEST_F(Directory_Provider, SearchListsEntriesAndLayers) {
    Listing listing;
    Files->Add_File("docs/skip", "not wanted");
    Provider().Search("docs", listing);
    // Entries come in the order in which SetUp added them, directories have size 0, and "skip" is
    // absent because Want refused it.
    EXPECT_EQ(listing.Entries, (decltype(listing.Entries){{"a.txt", Entry_Kind::ORDINARY_FILE, 5},
                                                          {"sub", Entry_Kind::DIRECTORY, 0},
                                                          {"empty", Entry_Kind::DIRECTORY, 0}}));
    EXPECT_EQ(Message_Of<Name_Error>([&] { Provider().Search("docs/a.txt", listing); }),
              "'docs/a.txt' is not a directory");

    // "shared" is put into both trees with contents of different length, so its size tells which
    // one was listed.
    Files->Add_File("state/conf/mine", "S");
    Files->Add_File("state/conf/shared", "state's");
    Files->Add_File("library/conf/shared", "library's");
    Files->Add_File("library/conf/theirs", "L!");
    Bind("Files.Package_State", "state", Access::WRITABLE);
    Bind("Files.Package_Library", "library", Access::DIRECTORY);
    Listing layered;
    Provider().Search("//state/conf", layered);
    // The state's entries come first, then those found only in the library. "shared" appears once
    // with size 7, the length of "state's"; the library's copy would give 9.
    EXPECT_EQ(layered.Entries,
              (decltype(layered.Entries){{"mine", Entry_Kind::ORDINARY_FILE, 1},
                                         {"shared", Entry_Kind::ORDINARY_FILE, 7},
                                         {"theirs", Entry_Kind::ORDINARY_FILE, 2}}));

    // Added as "Zed" before "abc", to show that the listing gives names in lower case and in
    // alphabetical order, not in the order they were added.
    Paths::Add_Library("Zed", Files->Serve_Directory("docs", Access::DIRECTORY));
    Paths::Add_Library("abc", Files->Serve_Directory("docs/sub", Access::DIRECTORY));
    Listing library;
    Provider().Search("//library", library);
    EXPECT_EQ(library.Entries, (decltype(library.Entries){{"abc", Entry_Kind::DIRECTORY, 0},
                                                          {"zed", Entry_Kind::DIRECTORY, 0}}));
    // "//library" is put together from the added libraries, so there is no single directory whose
    // time could be given.
    EXPECT_EQ(Message_Of<Use_Error>([] { Provider().Modification_Time("//library"); }),
              "//library has no directory of its own: it can only be listed");
    // The bindings and libraries added here stay open after the test body, so they belong to the
    // expected count.
    Live = Loopback::Live_Caps();
}

} // namespace
} // namespace Vorn::Paths_Tests
