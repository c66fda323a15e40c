// The directory tests; each stops at its first failed check with the reason.
#include "programs/vetrum/tests_directories.hpp"

#include <cstdint>
#include <string>
#include <string_view>

#include "library/interfaces/common/tree_client.hpp"
#include "library/interfaces/files/directory_client.hpp"
#include "library/interfaces/files/file_client.hpp"
#include "library/interfaces/files/fixed_directory_client.hpp"
#include "library/interfaces/files/transactional_writable_file_client.hpp"
#include "library/interfaces/files/writable_directory_client.hpp"
#include "library/interfaces/files/writable_file_client.hpp"
#include "library/interfaces/objects.hpp"
#include "library/interfaces/storage/bank_client.hpp"
#include "library/interfaces/streams/readable_client.hpp"
#include "library/interfaces/streams/reader_client.hpp"
#include "library/interfaces/streams/releasable_reader_client.hpp"
#include "library/interfaces/streams/stream_client.hpp"
#include "programs/vetrum/tests_files.hpp"
#include "programs/vetrum/tests_output.hpp"
#include "programs/vetrum/tests_registry.hpp"

namespace Vorn::Tests::Directories {

namespace {

namespace FI = Interfaces::Files;
namespace Streams_I = Interfaces::Streams;
using Files::Closing;
using Interfaces::Objects::Invocation_Error;

using Writable_Directory = FI::Writable_Directory::Client::Writable_Directory_Client;
using Writable_File = FI::Writable_File::Client::Writable_File_Client;
using Version = FI::Transactional_Writable_File::Client::Transactional_Writable_File_Client;
using Reader = Streams_I::Releasable_Reader::Client::Releasable_Reader_Client;
using Stream = Streams_I::Stream::Client::Stream_Client;
using Bank = Interfaces::Storage::Bank::Client::Bank_Client;
using File_Kind = FI::Directory::File_Kind;
using Tree_Kind = Interfaces::Common::Tree::Tree_Entry_Kind;

// The test's name is already put out without a line end, so the reason follows it as ": reason".
// The constant false lets a check be written as one return statement.
bool Fail(std::string_view reason) {
    Output::Put(": ");
    Output::Put(reason);
    return false;
}

// True when the call raised the invocation error, false when it returned.
template <typename Call> bool Raises(Call&& call) {
    // Only the invocation error counts as a refusal; an exception of another type passes through
    // to the caller.
    try {
        call();
        return false;
    } catch (const Invocation_Error&) {
        return true;
    }
}

// True when the getter was refused; an object it gave is closed again.
template <typename Get> bool Refuses_Object(Get&& get) {
    // The close stands inside the tried call, so a getter that wrongly succeeds leaves no object
    // open behind the failed check.
    return Raises([&] { get().Close(); });
}

// Whether the entry of that name holds exactly the text (one read of up to 16 bytes).
bool Holds(Writable_Directory& d, std::string_view name, std::string_view text) {
    // Entry numbers start at 1, and 0 means that no entry has the name.
    const std::int32_t entry = d.Find_Entry(name);
    if (entry == 0)
        return false;
    Closing<FI::File::Client::File_Client> file(d.Get_Ordinary_File(entry).Get_Interface());
    Closing<Reader> reader(file.Open_Reader().Get_Interface());
    // The expected texts are far shorter than 16 bytes, so leftover bytes show: "hellohello" or
    // "llolo" would come back whole and not match.
    const std::string got = Files::Read_Some(reader, 16);
    reader.Release_And_Close();
    return got == text;
}

// Asks the tree view for the entry as a leaf or as a branch; true means that the getter raised the
// error.
bool Refuses_Tree_Get(Writable_Directory& d, std::int32_t index, bool leaf) {
    if (leaf)
        return Refuses_Object([&] { return d.Get_Leaf(index); });
    return Refuses_Object([&] { return d.Get_Branch(index); });
}

// The same question for the reader of a special file, asked of entries that are a file and a
// directory.
bool Refuses_Special_Reader(Writable_Directory& d, std::int32_t index) {
    return Refuses_Object([&] { return d.Get_Special_Reader(index); });
}

// A refusal alone doesn't prove that nothing changed, so the caller looks the entries up again
// afterwards.
bool Refuses_Rename(Writable_Directory& d, std::string_view from, std::string_view to) {
    return Raises([&] { d.Rename(from, to); });
}

// The flag picks the call, not the kind of the entry, so that a file can be deleted as a directory
// and a directory as a file.
bool Refuses_Delete(Writable_Directory& d, std::string_view name, bool directory) {
    if (directory)
        return Raises([&] { d.Delete_Directory(name); });
    return Raises([&] { d.Delete_File(name); });
}

// The reading of the special file: both reads must give nothing.
bool Special_File_Is_Null(Writable_Directory& d, std::string_view& reason) {
    {
        // Entry 3 is fixed here: the caller adds the special file after "notes" (1) and "sub" (2).
        // The block closes this reader before the stream itself is opened.
        Closing<Streams_I::Reader::Client::Reader_Client> reader(
            d.Get_Special_Reader(3).Get_Interface());
        if (!Files::Read_Some(reader, 16).empty()) {
            reason = "the null stream gave data";
            return false;
        }
    }
    Closing<Stream> stream(d.Get_Special_File(3).Get_Interface());
    // The write comes first so that a stream which kept its data would have "hello" to give to the
    // read below.
    stream.Write(Files::Bytes_Of("hello"));
    if (!Files::Read_Some(stream, 16).empty()) {
        reason = "the null stream gave back what was written";
        return false;
    }
    return true;
}

// The steps build on one another and use fixed entry numbers: "notes" is 1, "sub" 2 and "null" 3,
// and a deletion moves the later entries down. A step put in between must keep these numbers or
// change the checks after it.
bool Directory_Body(Writable_Directory& d) {
    if (d.Get_Interface() == 0)
        return Fail("no directory server");

    // F stays the client on the held cap of the file "notes".
    Closing<Writable_File> f(d.Create_File("notes").Get_Interface());
    if (f.Get_Interface() == 0)
        return Fail("cannot create a file");
    Files::Append_String(f, "hello");

    // The size 5 is the length of "hello", appended through the client F and seen here through the
    // directory.
    if (d.Entry_Count() != 1 || d.Find_Entry("notes") != 1 || d.Find_Entry("other") != 0 ||
        d.Entry_File_Kind(1) != File_Kind::ORDINARY_FILE || d.Entry_Size(1) != 5)
        return Fail("wrong entry for the file");
    if (d.Entry_Name(1) != "notes")
        return Fail("wrong name");

    if (!Holds(d, "notes", "hello"))
        return Fail("wrong contents through Get_Ordinary_File");

    {
        // Both clients close at the end of the block, but the file stays in the subdirectory; the
        // blocks below look it up again by other ways.
        Closing<Writable_Directory> s(d.Create_Directory("sub").Get_Interface());
        Closing<Writable_File> inner(s.Create_File("inner").Get_Interface());
        if (inner.Get_Interface() == 0)
            return Fail("cannot create a file in a subdirectory");
    }

    {
        Closing<FI::Directory::Client::Directory_Client> sub(d.Get_Directory(2).Get_Interface());
        if (sub.Entry_Count() != 1 || sub.Find_Entry("inner") != 1)
            return Fail("wrong entries in the subdirectory");
    }

    if (d.Entry_File_Kind(2) != File_Kind::DIRECTORY)
        return Fail("the subdirectory is not a directory");
    // The tree view knows only leaves and branches here: the ordinary file must show as the one
    // and the directory as the other.
    if (d.Entry_Kind_Of(1) != Tree_Kind::Leaf || d.Entry_Kind_Of(2) != Tree_Kind::Branch)
        return Fail("wrong kinds through Tree");

    {
        Closing<Streams_I::Readable::Client::Readable_Client> leaf(d.Get_Leaf(1).Get_Interface());
        Closing<Reader> reader(leaf.Open_Reader().Get_Interface());
        const std::string got = Files::Read_Some(reader, 16);
        reader.Release_And_Close();
        if (got != "hello")
            return Fail("wrong contents through Get_Leaf");
    }

    {
        Closing<Interfaces::Common::Tree::Client::Tree_Client> branch(
            d.Get_Branch(2).Get_Interface());
        if (branch.Entry_Count() != 1 || branch.Entry_Name(1) != "inner" ||
            branch.Entry_Kind_Of(1) != Tree_Kind::Leaf)
            return Fail("wrong entries through Get_Branch");
    }

    {
        // Entry 1 is a file asked for as a branch, and entry 2 a directory asked for as a leaf.
        const bool branch_refused = Refuses_Tree_Get(d, 1, false);
        if (!branch_refused || !Refuses_Tree_Get(d, 2, true))
            return Fail("a getter of the wrong kind was not refused");
    }

    {
        // The fixed directory gives its files by number. "inner" was made empty, so its size of 5
        // can come only from this write.
        Closing<FI::Fixed_Directory::Client::Fixed_Directory_Client> fixed(
            d.Get_Fixed_Directory(2).Get_Interface());
        Closing<Writable_File> inner(fixed.Get_Writable_File(1).Get_Interface());
        Files::Append_String(inner, "hello");
        if (fixed.Entry_Size(1) != 5)
            return Fail("cannot write through a fixed directory");
    }

    {
        const bool first_refused = Refuses_Special_Reader(d, 1);
        if (!first_refused || !Refuses_Special_Reader(d, 2))
            return Fail("an entry that isn't special was given as one");
    }

    // This client is kept to the end of the body: it is added, added again under the same name,
    // and written to after its entry is deleted.
    Closing<Stream> n(Registry::Start_Fennow());
    if (n.Get_Interface() == 0)
        return Fail("no null stream server");

    if (Raises([&] { d.Add_Special_File("null", n); }))
        return Fail("cannot add a special file");

    // A special file is neither leaf nor branch in the tree view, and its size is given as 0.
    if (d.Find_Entry("null") != 3 || d.Entry_File_Kind(3) != File_Kind::SPECIAL_FILE ||
        d.Entry_Kind_Of(3) != Tree_Kind::Other || d.Entry_Size(3) != 0)
        return Fail("wrong entry for the special file");

    {
        const bool leaf_refused = Refuses_Tree_Get(d, 3, true);
        if (!leaf_refused || !Refuses_Tree_Get(d, 3, false))
            return Fail("a special file was given as a branch or a leaf");
    }

    // The helper opens and uses the stream without guarding its calls, so an error from one of
    // them is turned into a reason here.
    try {
        std::string_view reason;
        if (!Special_File_Is_Null(d, reason))
            return Fail(reason);
    } catch (const Invocation_Error&) {
        return Fail("cannot use the special file");
    }

    if (!Raises([&] { d.Add_Special_File("null", n); }))
        return Fail("a special file was added twice");

    // The call that deletes ordinary files takes a special file too; the count must fall back from
    // 3 to 2.
    if (Raises([&] { d.Delete_File("null"); }))
        return Fail("cannot delete a special file");
    if (d.Find_Entry("null") != 0 || d.Entry_Count() != 2)
        return Fail("the special file is still there");

    // Deleting the entry does not end the stream's server.
    if (Raises([&] { n.Write(Files::Bytes_Of("hello")); }))
        return Fail("deleting the special file ended its server");

    // A rename keeps the entry's number: "memo" must be 1, where "notes" was.
    if (Raises([&] { d.Rename("notes", "memo"); }))
        return Fail("cannot rename");
    if (d.Entry_Count() != 2 || d.Find_Entry("memo") != 1 || d.Find_Entry("notes") != 0 ||
        d.Entry_Name(1) != "memo")
        return Fail("wrong entries after a rename");

    // F was taken under the old name. Its second "hello" brings the size to 5 + 5 = 10, which
    // shows that the cap is bound to the file and not to the name.
    if (Raises([&] { Files::Append_String(f, "hello"); }))
        return Fail("cannot write through a held cap");
    if (d.Entry_Size(1) != 10)
        return Fail("a held cap does not reach the renamed file");

    {
        // The three bad renames are a source that doesn't exist, a target name already taken, and
        // an empty new name.
        const bool gone = Refuses_Rename(d, "notes", "other");
        const bool taken = Refuses_Rename(d, "memo", "sub");
        if (!gone || !taken || !Refuses_Rename(d, "memo", ""))
            return Fail("a bad rename was not refused");
    }
    if (d.Find_Entry("memo") != 1 || d.Find_Entry("sub") != 2)
        return Fail("a refused rename changed the entries");

    {
        // "sub" still holds "inner", so deleting it as a directory must fail because it isn't
        // empty. The other three name an entry of the wrong kind, twice, and one that doesn't
        // exist.
        const bool directory_as_file = Refuses_Delete(d, "sub", false);
        const bool file_as_directory = Refuses_Delete(d, "memo", true);
        const bool not_empty = Refuses_Delete(d, "sub", true);
        if (!directory_as_file || !file_as_directory || !not_empty ||
            !Refuses_Delete(d, "nothere", false))
            return Fail("a bad delete was not refused");
    }
    if (d.Entry_Count() != 2)
        return Fail("a refused delete changed the entries");

    // With entry 1 gone, "sub" moves from 2 to 1, so later steps must not use its old number.
    if (Raises([&] { d.Delete_File("memo"); }))
        return Fail("cannot delete a file");
    if (d.Entry_Count() != 1 || d.Find_Entry("memo") != 0 || d.Find_Entry("sub") != 1)
        return Fail("wrong entries after deleting a file");

    // The client is still open, but its file is gone; the append must raise the error, not write
    // into a file that has no entry.
    if (!Raises([&] { Files::Append_String(f, "hello"); }))
        return Fail("a deleted file can still be written");

    // "inner" goes first, since a directory that isn't empty was refused above. The number of
    // "sub" is looked up because it has moved. The client on it is still open when it is deleted,
    // and that must not prevent the deletion.
    const bool emptied = !Raises([&] {
        Closing<Writable_Directory> s(
            d.Get_Writable_Directory(d.Find_Entry("sub")).Get_Interface());
        s.Delete_File("inner");
        d.Delete_Directory("sub");
    });
    if (!emptied)
        return Fail("cannot empty and delete a directory");
    if (d.Entry_Count() != 0)
        return Fail("wrong entries after deleting a directory");
    return true;
}

} // namespace

// The name is put out before the server starts, so that a failed start also has its reason behind
// the name.
bool Directory_Test() {
    Output::Put("Directory test");
    Closing<Writable_Directory> d(Registry::Start_Directory_Server(0, 0));
    return Directory_Body(d);
}

bool Null_Directory_Test() {
    Output::Put("Null directory test");
    Closing<Writable_Directory> n(Registry::Start_Fennow_Directory());
    if (n.Get_Interface() == 0)
        return Fail("no null directory");
    // A lookup in the null directory must answer 0, not raise the error.
    if (n.Entry_Count() != 0 || n.Find_Entry("notes") != 0)
        return Fail("the null directory has entries");
    // The chain stops at the first change that is accepted. An object given by one of the two
    // creating calls is closed again by Refuses_Object.
    const bool refused = Refuses_Object([&] { return n.Create_File("notes"); }) &&
                         Refuses_Object([&] { return n.Create_Directory("sub"); }) &&
                         Raises([&] { n.Delete_File("notes"); }) &&
                         Raises([&] { n.Rename("notes", "memo"); }) &&
                         Raises([&] { n.Delete_Directory("sub"); });
    if (!refused)
        return Fail("the null directory took a change");
    if (n.Entry_Count() != 0)
        return Fail("the null directory changed");
    return true;
}

// Follows one file through a version that is committed, then changed and released, and a second
// version whose file is deleted before its commit.
bool Version_Test() {
    Closing<Bank> b(Registry::Own_Bank().Create_Sub_Bank(0, 0).Get_Interface());
    Output::Put("Version test");
    Closing<Writable_Directory> d(Registry::Start_Directory_Server(b.Get_Interface(), 0));
    if (d.Get_Interface() == 0)
        return Fail("no directory server");

    Closing<Writable_File> f(d.Create_File("draft").Get_Interface());
    Files::Append_String(f, "hello");

    // The version is written apart from the file: until the commit, a reader through the directory
    // must still get "hello".
    Closing<Version> v(f.New_Version().Get_Interface());
    Files::Rewrite_String(v, "llo");
    if (!Holds(d, "draft", "hello"))
        return Fail("writing a version changed its file");

    // "llo" is shorter than the old text on purpose. A commit that only wrote over the first bytes
    // would leave "llolo", which Holds does not accept.
    v.Commit();
    if (!Holds(d, "draft", "llo"))
        return Fail("wrong contents after committing a version");

    // The version can still be written after its commit. This append is never committed, so the
    // file must stay "llo" and not become "llohello".
    Files::Append_String(v, "hello");
    v.Release();
    if (!Holds(d, "draft", "llo"))
        return Fail("releasing a version changed its file");

    {
        // The version is made while the file exists and committed when it is gone, so the refusal
        // must come from the commit itself.
        Closing<Writable_File> g(d.Get_Writable_File(d.Find_Entry("draft")).Get_Interface());
        Closing<Version> v2(g.New_Version().Get_Interface());
        d.Delete_File("draft");
        if (!Raises([&] { v2.Commit(); }))
            return Fail("a version of a deleted file was committed");
    }
    // The directory server and everything made in the sub-bank end with it.
    b.Destroy();
    return true;
}

} // namespace Vorn::Tests::Directories
