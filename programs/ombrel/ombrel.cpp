// Ombrel: the directories test. Its checks run in order in the directory Name under the current
// writable directory; the first that fails writes "directories test failed: " and its message
// and ends the program, whose launch call then fails with that message.
#include "programs/ombrel/ombrel_main.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "library/clock/clock_calendar.hpp"
#include "library/paths/paths.hpp"
#include "library/runtime/crtl_stdio.hpp"
#include "library/runtime/directories.hpp"
#include "library/runtime/file_errors.hpp"
#include "library/runtime/last_chance.hpp"
#include "library/runtime/text_io.hpp"

namespace Vorn::Core::Ombrel {

namespace {

namespace D = Directories;
namespace Stdio = Crtl::Stdio;
using D::Entry_Kind;
using File_Errors::Name_Error;
using File_Errors::Use_Error;
using Writable_Directory_Client =
    Interfaces::Files::Writable_Directory::Client::Writable_Directory_Client;

// Tests directory operations in steps that build on each other, so Run's order is fixed. The work
// tree is made first, the default directory is moved into it so that later steps can use short
// names, and the text files added next are what the searches, renames and copies count and read.
// The last two steps rebind the current directory to a read-only view and back to a writable one.
// Expected values go through Check as strings and most expected errors through Refused. Fail
// throws, so a failed run leaves its tree for the next run's step 2 to delete.
constexpr D::Filter_Type Directories_Only = {true, false, false};
constexpr D::Filter_Type Files_Only = {false, true, false};

void Put_Line(std::string_view text) {
    const std::string line = std::string(text) + "\n";
    Stdio::fwrite(line.data(), 1, line.size(), Stdio::Standard_Output_Stream);
    // Flushed at once, so that the message is out before Fail throws.
    Stdio::fflush(Stdio::Standard_Output_Stream);
}

// A number as the system writes it in messages: a blank before one that is not negative.
std::string Image(std::int64_t value) {
    return value < 0 ? std::to_string(value) : " " + std::to_string(value);
}

std::string Image(Entry_Kind kind) {
    switch (kind) {
    case Entry_Kind::DIRECTORY:
        return "DIRECTORY";
    case Entry_Kind::ORDINARY_FILE:
        return "ORDINARY_FILE";
    case Entry_Kind::SPECIAL_FILE:
        return "SPECIAL_FILE";
    }
    // Reached only by a value outside the three kinds.
    return "?";
}

[[noreturn]] void Fail(const std::string& message) {
    Put_Line("directories test failed: " + message);
    throw Last_Chance::Failed(message);
}

// Callers turn numbers and kinds into text with Image on both sides, so a mismatch can be shown in
// one form of message.
void Check(const std::string& actual, const std::string& expected, const std::string& label) {
    if (actual != expected)
        Fail(label + ": expected '" + expected + "' but got '" + actual + "'");
}

// Whether the operation raised the error; any other exception goes on.
template <typename Error, typename Operation> bool Refused(Operation operation) {
    try {
        operation();
    } catch (const Error&) {
        return true;
    }
    return false;
}

void Check_Refused_Full_Name(const std::string& path) {
    // The text survives only if Full_Name raises Name_Error; otherwise the returned path replaces
    // it and appears in the failure message.
    std::string got = "(refused)";
    try {
        got = D::Full_Name(path);
    } catch (const Name_Error&) {
    }
    Check(got, "(refused)", "Full_Name (" + path + ")");
}

void Check_Refused_Set_Directory(const std::string& path) {
    if (!Refused<Name_Error>([&] { D::Set_Directory(path); }))
        Fail("Set_Directory (" + path + ") was not refused");
}

void Write_Text(const std::string& file_name, const std::string& line) {
    Text_IO::File_Type file;
    Text_IO::Create(file, Text_IO::File_Mode::OUT_FILE, file_name);
    Text_IO::Put_Line(file, line);
    Text_IO::Close(file);
}

std::string Read_Line(const std::string& file_name) {
    Text_IO::File_Type file;
    Text_IO::Open(file, Text_IO::File_Mode::IN_FILE, file_name);
    // Only the first line is read, which is all that Write_Text puts in a file.
    std::string line = Text_IO::Get_Line(file, 1024);
    Text_IO::Close(file);
    return line;
}

// Counts the matching entries and fails on one whose kind was filtered out. An empty pattern lets
// all names through.
std::int64_t Count(const std::string& directory, const std::string& pattern,
                   const D::Filter_Type& filter) {
    D::Search_Type search;
    search.Start(directory, pattern, filter);
    std::int64_t count = 0;
    while (search.More_Entries()) {
        const D::Directory_Entry entry = search.Get_Next_Entry();
        // The filter is indexed by kind, so its flags must stand in the order of Entry_Kind.
        if (!filter[static_cast<std::size_t>(entry.Kind)])
            Fail(entry.Simple_Name + " doesn't pass the filter");
        ++count;
    }
    search.End();
    return count;
}

// Step 1: names, with no file operation.
void Check_Names() {
    // Holds only while nothing has moved the default directory, so this step comes before the
    // first Set_Directory.
    Check(D::Current_Directory(), "//.", "the initial directory");
    Check(D::Full_Name("x/y"), "//./x/y", "Full_Name (x/y)");
    // A .. removes the part before it; the next check shows that a single dot and a trailing slash
    // vanish too.
    Check(D::Full_Name("x/../y"), "//./y", "Full_Name (x/../y)");
    Check(D::Full_Name("//./x/./y/"), "//./x/y", "Full_Name (//./x/./y/)");
    Check(D::Full_Name("//system/version"), "//system/version", "Full_Name (//system/version)");
    // The first three climb above a root; the others have a single leading slash, an empty part
    // and a colon.
    for (const char* path : {"..", "x/../..", "//system/..", "/x", "a//b", "x:y"})
        Check_Refused_Full_Name(path);

    const std::string name = "//./x/y.z";
    Check(D::Simple_Name(name), "y.z", "Simple_Name");
    Check(D::Containing_Directory(name), "//./x", "Containing_Directory");
    Check(D::Extension(name), "z", "Extension");
    Check(D::Base_Name(name), "y", "Base_Name");
    // A simple name has no directory part, so the current directory is the answer.
    Check(D::Containing_Directory("y.z"), D::Current_Directory(),
          "Containing_Directory of a simple name");
    Check(D::Compose("//./x", "y", "z"), "//./x/y.z", "Compose");
    if (D::Name_Case_Equivalence(name) != D::Name_Case_Kind::CASE_SENSITIVE)
        Fail("Name_Case_Equivalence");

    // Works like Check_Refused_Full_Name, but a root's missing parent is a Use_Error; a Name_Error
    // here would go on to the caller.
    std::string containing = "(refused)";
    try {
        containing = D::Containing_Directory("//.");
    } catch (const Use_Error&) {
    }
    Check(containing, "(refused)", "Containing_Directory of //.");

    if (!D::Is_Root_Name("//."))
        Fail("//. is not a root");
    if (!D::Is_Root_Name("//system/"))
        Fail("//system/ is not a root");
    if (D::Is_Root_Name("//./a"))
        Fail("//./a is a root");
    if (!D::Is_Full_Name("//./a/b"))
        Fail("Is_Full_Name");
    if (D::Is_Full_Name("a/b"))
        Fail("a/b is a full name");
    if (!D::Is_Relative_Name("a/b"))
        Fail("Is_Relative_Name");
    if (!D::Is_Simple_Name("b.c"))
        Fail("Is_Simple_Name");
    if (D::Is_Simple_Name("a/b"))
        Fail("a/b is a simple name");
    if (!D::Is_Parent_Directory_Name(".."))
        Fail("Is_Parent_Directory_Name");
    if (!D::Is_Current_Directory_Name("."))
        Fail("Is_Current_Directory_Name");

    // A full name is split after its root and a relative one after its first part: //./a/b gives
    // //. and a/b, while a/b gives a and b.
    Check(D::Initial_Directory("//./a/b"), "//.", "Initial_Directory of a full name");
    Check(D::Relative_Name("//./a/b"), "a/b", "Relative_Name of a full name");
    Check(D::Initial_Directory("a/b"), "a", "Initial_Directory of a relative name");
    Check(D::Relative_Name("a/b"), "b", "Relative_Name of a relative name");
    Check(D::Compose_Hierarchical("//./a", "b", "c"), "//./a/b.c",
          "Hierarchical_File_Names.Compose");
}

// Step 2: the work directory, made fresh.
void Make_Work_Directory(const std::string& name) {
    // A tree left by a run that failed would upset the counts and the creations below.
    if (D::Exists(name))
        D::Delete_Tree(name);
    if (D::Exists(name))
        Fail(name + " is still there");
    // All three levels are missing at this point, so one call has to make a, a/b and a/b/c.
    D::Create_Path(name + "/a/b/c");
    if (D::Kind(name + "/a/b/c") != Entry_Kind::DIRECTORY)
        Fail("Create_Path made no directory");
    // sub is renamed in step 7 and deleted in step 8; empty is kept for step 9, which tries to
    // delete it. With a they are the three directories that step 6 counts.
    D::Create_Directory(name + "/sub");
    D::Create_Directory(name + "/empty");
    if (!Refused<Use_Error>([&] { D::Create_Directory(name + "/sub"); }))
        Fail("Create_Directory of an existing name was not refused");
}

// Step 3: moving the default directory; it ends in the work directory.
void Move_Default_Directory(const std::string& name, const std::string& full) {
    D::Set_Directory(name);
    Check(D::Current_Directory(), full, "Set_Directory (Name)");
    Check(D::Full_Name("a"), full + "/a", "Full_Name (a)");
    // This and the next check need Name to be a single part: one level up is then the root, and
    // two levels up is refused.
    Check(D::Full_Name(".."), "//.", "Full_Name (..)");
    Check_Refused_Full_Name("../..");
    D::Set_Directory("a/b");
    Check(D::Current_Directory(), full + "/a/b", "Set_Directory (a/b)");
    D::Set_Directory("..");
    Check(D::Current_Directory(), full + "/a", "Set_Directory (..)");
    // The full name that Current_Directory gives must be accepted back unchanged.
    D::Set_Directory(D::Current_Directory());
    Check(D::Current_Directory(), full + "/a", "Set_Directory (Current_Directory)");
    // Back to the root first, because name is relative to it and would not be found from inside
    // the work directory.
    D::Set_Directory("//.");
    Check(D::Current_Directory(), "//.", "Set_Directory (//.)");
    D::Set_Directory(name);
    Check(D::Current_Directory(), full, "Set_Directory (Root)");
    for (const char* path : {"nosuch", "//nosuch", "../.."})
        Check_Refused_Set_Directory(path);
    // A refusal must leave the default directory as it was, or the files of step 4 would land
    // elsewhere.
    Check(D::Current_Directory(), full, "the directory after a refused Set_Directory");
}

// Step 4: text files in the default directory, and what the names tell of them.
void Check_Files(const std::string& full) {
    // The names are chosen for the patterns of step 6: two match *.ad? and all three begin with o
    // or t.
    Write_Text("one.txt", "hello");
    Write_Text("two.ads", "two");
    Write_Text("three.adb", "three");
    if (!D::Exists(full + "/one.txt"))
        Fail("Text_IO didn't create one.txt in the default directory");
    // Catches a Text_IO that resolves names against the root instead of the default directory.
    if (D::Exists("//./one.txt"))
        Fail("Text_IO created one.txt in //.");
    Check(Image(D::Kind("one.txt")), Image(Entry_Kind::ORDINARY_FILE), "Kind (one.txt)");
    Check(Image(D::Kind("a")), Image(Entry_Kind::DIRECTORY), "Kind (a)");
    Check(Image(D::Kind("//.")), Image(Entry_Kind::DIRECTORY), "Kind (//.)");
    // Five letters and the line end that Put_Line adds make 6.
    Check(Image(D::Size("one.txt")), Image(6), "Size (one.txt)");
    if (!D::Exists(".."))
        Fail(".. doesn't exist");
    // Exists must answer false, without raising, even when the parent or the root itself is
    // missing.
    for (const char* missing : {"nosuch", "nosuch/x", "//nosuch/x"})
        if (D::Exists(missing))
            Fail(std::string(missing) + " exists");
    if (!Refused<Use_Error>([] { D::Size("a"); }))
        Fail("Size of a directory was not refused");
    if (!Refused<Name_Error>([] { D::Kind("nosuch"); }))
        Fail("Kind of a missing name was not refused");
}

// Step 5: whether files have times; when they do, one.txt's is a recent one.
bool Check_Times() {
    std::uint64_t time = 0;
    try {
        time = D::Modification_Time("one.txt");
    } catch (const Use_Error&) {
        // A Use_Error means that files have no times here, which is allowed; step 6 then skips its
        // time checks.
        return false;
    }
    if (Clock::Calendar::Split(time).Year < 2020)
        Fail("one.txt's time is before 2020");
    return true;
}

// Step 6: searches of the default directory.
void Check_Searches(bool has_times) {
    D::Search_Type search;
    search.Start(".", "");
    // The search runs to its end instead of stopping at the first match, so that a duplicate is
    // noticed.
    int seen = 0;
    D::Directory_Entry one;
    while (search.More_Entries()) {
        D::Directory_Entry entry = search.Get_Next_Entry();
        if (entry.Simple_Name == "one.txt") {
            ++seen;
            // Copied out because the entry is compared again at the end of this step, long after
            // this search has ended.
            one = entry;
        }
    }
    search.End();
    if (seen == 0)
        Fail("no one.txt in a search");
    if (seen > 1)
        Fail("two one.txt in a search");
    if (has_times) {
        if (one.Modification_Time == 0)
            Fail("a search has no time for one.txt");
        // The time carried by the entry and the one looked up by name must agree.
        if (D::Modification_Time(one) != D::Modification_Time("one.txt"))
            Fail("a search's time is not Modification_Time's");
        Put_Line("directories test: files have times");
    } else {
        Put_Line("directories test: files have no times");
    }

    // two.ads and three.adb match. The directories counted next are a, sub and empty.
    Check(Image(Count(".", "*.ad?", Files_Only)), Image(2), "a search for *.ad?");
    Check(Image(Count(".", "", Directories_Only)), Image(3), "a search for directories");
    Check(Image(Count(".", "[ot]*", D::Every_Kind)), Image(3), "a search for [ot]*");
    // Three files and three directories make 6, so . and .. are not listed as entries. In a/b
    // there is only c.
    Check(Image(Count(".", "", D::Every_Kind)), Image(6), "a search of everything");
    Check(Image(Count("a/b", "", D::Every_Kind)), Image(1), "a search of a/b");
    if (!Refused<Name_Error>([] {
            D::Search_Type refused;
            refused.Start(".", "[");
        }))
        Fail("the pattern [ was not refused");
    if (!Refused<Name_Error>([] {
            D::Search_Type refused;
            refused.Start("one.txt", "");
        }))
        Fail("a search of a file was not refused");

    // A file made while a search runs is not among its entries.
    search.Start(".", "");
    // The file is made while the first entry is handled, after Start, and each later entry is
    // checked for its name.
    bool written = false;
    while (search.More_Entries()) {
        const D::Directory_Entry entry = search.Get_Next_Entry();
        if (entry.Simple_Name == "four.ads")
            Fail("a search saw a file made after it started");
        if (!written) {
            Write_Text("four.ads", "four");
            written = true;
        }
    }
    search.End();
    // Without this check the loop above would also pass if the file had never been written.
    if (!D::Exists("four.ads"))
        Fail("four.ads wasn't made");
    // Has to go again, as step 9 expects *.ad? to match two files, not three.
    D::Delete_File("four.ads");
    if (D::Exists("four.ads"))
        Fail("four.ads wasn't deleted");

    // What the search recorded must equal what separate calls by name report.
    Check(one.Full_Name, D::Full_Name(one.Simple_Name), "a search entry's full name");
    Check(Image(one.Kind), Image(D::Kind(one.Simple_Name)), "a search entry's kind");
    Check(Image(one.Size), Image(D::Size(one.Simple_Name)), "a search entry's size");
}

// Step 7: renames.
void Check_Renames(const std::string& full) {
    // Checks both halves of a rename, the old name gone and the new one present. The calls come in
    // pairs that undo each other, so later steps still find one.txt and sub.
    const auto renamed = [](const std::string& from, const std::string& to,
                            const std::string& label) {
        D::Rename(from, to);
        if (D::Exists(from) || !D::Exists(to))
            Fail(label);
    };
    renamed("one.txt", "uno.txt", "Rename (one.txt, uno.txt)");
    renamed("uno.txt", "one.txt", "Rename (one.txt, uno.txt)");
    renamed(full + "/one.txt", full + "/uno.txt", "Rename by full name");
    renamed(full + "/uno.txt", full + "/one.txt", "Rename by full name");
    renamed("sub", "sub2", "Rename of a directory");
    renamed("sub2", "sub", "Rename of a directory");
    // The target name is free, so the refusal comes from the change of directory alone.
    if (!Refused<Use_Error>([] { D::Rename("one.txt", "a/one.txt"); }))
        Fail("Rename between directories was not refused");
    if (!Refused<Use_Error>([] { D::Rename("one.txt", "two.ads"); }))
        Fail("Rename to an existing name was not refused");
    if (!Refused<Name_Error>([] { D::Rename("nosuch", "other"); }))
        Fail("Rename of a missing name was not refused");
    // The contents must have come through four renames unchanged.
    Check(Read_Line("one.txt"), "hello", "one.txt after Rename");
}

// Step 8: copies and deletes.
void Check_Copies_And_Deletes() {
    D::Copy_File("one.txt", "copy.txt");
    Check(Read_Line("copy.txt"), "hello", "a new copy");
    // The replacing text is shorter on purpose: "two" and its line end are 4 bytes, so a copy that
    // left the old tail in place would still measure 6.
    D::Copy_File("two.ads", "copy.txt");
    Check(Read_Line("copy.txt"), "two", "a replacing copy");
    Check(Image(D::Size("copy.txt")), Image(4), "the size of a replacing copy");
    // Also fills a/b/c, so that step 9 can see whether a refused Delete_Tree removed anything at
    // the bottom of the tree.
    D::Copy_File("one.txt", "a/b/c/deep.txt");
    Check(Read_Line("a/b/c/deep.txt"), "hello", "a deep copy");
    // A source that is not a file is a Name_Error, while a target that is a directory is a
    // Use_Error.
    if (!Refused<Name_Error>([] { D::Copy_File("a", "x"); }))
        Fail("Copy_File of a directory was not refused");
    if (!Refused<Use_Error>([] { D::Copy_File("one.txt", "a"); }))
        Fail("Copy_File over a directory was not refused");
    D::Delete_File("copy.txt");
    if (D::Exists("copy.txt"))
        Fail("Delete_File (copy.txt)");
    if (!Refused<Name_Error>([] { D::Delete_File("a"); }))
        Fail("Delete_File of a directory was not refused");
    if (!Refused<Name_Error>([] { D::Delete_File("nosuch"); }))
        Fail("Delete_File of a missing name was not refused");
    // a still holds b, and only an empty directory may be deleted this way; sub is empty, so the
    // next call succeeds.
    if (!Refused<Use_Error>([] { D::Delete_Directory("a"); }))
        Fail("Delete_Directory of a directory with entries was not refused");
    D::Delete_Directory("sub");
    if (D::Exists("sub"))
        Fail("Delete_Directory (sub)");
}

// The changes tried on the read-only view. A new one must also be added to Operations, to the
// names in Image and to Try.
enum class Operation : std::uint8_t {
    CREATE_DIRECTORY,
    CREATE_PATH,
    DELETE_FILE,
    DELETE_DIRECTORY,
    DELETE_TREE,
    RENAME,
    COPY_NEW,
    COPY_REPLACE,
    TEXT_CREATE,
    TEXT_REWRITE,
};

constexpr std::array<Operation, 10> Operations = {
    Operation::CREATE_DIRECTORY, Operation::CREATE_PATH,  Operation::DELETE_FILE,
    Operation::DELETE_DIRECTORY, Operation::DELETE_TREE,  Operation::RENAME,
    Operation::COPY_NEW,         Operation::COPY_REPLACE, Operation::TEXT_CREATE,
    Operation::TEXT_REWRITE,
};

std::string Image(Operation operation) {
    // Indexed by the operation's value, so the names must keep the order of the enumeration.
    constexpr std::array<const char*, 10> images = {
        "CREATE_DIRECTORY", "CREATE_PATH", "DELETE_FILE",  "DELETE_DIRECTORY", "DELETE_TREE",
        "RENAME",           "COPY_NEW",    "COPY_REPLACE", "TEXT_CREATE",      "TEXT_REWRITE"};
    return images[static_cast<std::size_t>(operation)];
}

// Each operation would succeed in a writable directory: the sources exist, empty has no entries,
// and new, new.txt and renamed.txt are free. A refusal can then only come from the read-only view.
void Try(Operation operation) {
    Text_IO::File_Type file;
    switch (operation) {
    case Operation::CREATE_DIRECTORY:
        return D::Create_Directory("new");
    case Operation::CREATE_PATH:
        return D::Create_Path("new/path");
    case Operation::DELETE_FILE:
        return D::Delete_File("one.txt");
    case Operation::DELETE_DIRECTORY:
        return D::Delete_Directory("empty");
    case Operation::DELETE_TREE:
        return D::Delete_Tree("a");
    case Operation::RENAME:
        return D::Rename("one.txt", "renamed.txt");
    case Operation::COPY_NEW:
        return D::Copy_File("one.txt", "new.txt");
    case Operation::COPY_REPLACE:
        return D::Copy_File("one.txt", "two.ads");
    case Operation::TEXT_CREATE:
        Text_IO::Create(file, Text_IO::File_Mode::OUT_FILE, "new.txt");
        return Text_IO::Close(file);
    case Operation::TEXT_REWRITE:
        return Text_IO::Open(file, Text_IO::File_Mode::OUT_FILE, "one.txt");
    }
}

// Step 9: the same directory through its read-only view refuses every change.
void Check_Read_Only(const std::string& full, Writable_Directory_Client& directory) {
    // Binds the same directory again through its read-only capability, so the names and files of
    // the earlier steps still apply.
    Paths::Bind_Role("Files.Current_Directory", directory.Directory_Cap());
    if (Paths::Current_Directory_Kind() != Paths::Directory_Kind::Directory)
        Fail("the current directory is not read-only");
    // The default directory has to survive the rebinding, because Try uses names relative to it.
    Check(D::Current_Directory(), full, "the default directory after the view changed");
    for (const Operation operation : Operations) {
        try {
            Try(operation);
        } catch (const Use_Error&) {
            // Use_Error is the one accepted outcome. Returning normally reaches the Fail below,
            // and Name_Error gets a message of its own.
            continue;
        } catch (const Name_Error&) {
            Fail(Image(operation) + " raised Name_Error");
        }
        Fail(Image(operation) + " was not refused");
    }
    // These are what the delete and rename operations aimed at; the deep file shows that
    // Delete_Tree did not start before it was refused.
    for (const char* kept : {"one.txt", "empty", "a/b/c/deep.txt"})
        if (!D::Exists(kept))
            Fail(std::string(kept) + " went");
    // new covers both directory creations, and new.txt both the copy and the text file.
    for (const char* made : {"new.txt", "new", "renamed.txt"})
        if (D::Exists(made))
            Fail(std::string(made) + " was made");
    // The refused rewrite must not have emptied one.txt, nor the refused copy have changed
    // two.ads.
    Check(Read_Line("one.txt"), "hello", "one.txt read-only");
    Check(Read_Line("two.ads"), "two", "two.ads read-only");
    Check(Image(D::Size("one.txt")), Image(6), "the size of one.txt read-only");
    Check(Image(Count(".", "*.ad?", Files_Only)), Image(2), "a read-only search");
}

// Step 10: writable again; the root is never deleted, the work directory is.
void Clean_Up(const std::string& name, Writable_Directory_Client& directory) {
    // Must come before the deletion below, which the read-only view would refuse.
    Paths::Bind_Role("Files.Current_Writable_Directory", directory.Writable_Directory_Cap());
    if (Paths::Current_Directory_Kind() != Paths::Directory_Kind::Writable_Directory)
        Fail("the current directory is not writable again");
    // Leaves the work directory before deleting it; name is also relative to the root and resolves
    // correctly only from there.
    D::Set_Directory("//.");
    if (!Refused<Use_Error>([] { D::Delete_Tree("//."); }))
        Fail("Delete_Tree (//.) was not refused");
    D::Delete_Tree(name);
    if (D::Exists(name))
        Fail("Delete_Tree left " + name);
}

} // namespace

void Run(Writable_Directory_Client& Current_Writable_Directory, std::string_view Name) {
    const std::string name(Name);
    Check_Names();
    Make_Work_Directory(name);
    // Taken while the default directory is still the root; after step 3 the same name would
    // resolve inside the work directory.
    const std::string full = D::Full_Name(name);
    Move_Default_Directory(name, full);
    Check_Files(full);
    const bool has_times = Check_Times();
    Check_Searches(has_times);
    Check_Renames(full);
    Check_Copies_And_Deletes();
    Check_Read_Only(full, Current_Writable_Directory);
    Clean_Up(name, Current_Writable_Directory);
    Put_Line("directories test passed");
}

} // namespace Vorn::Core::Ombrel
