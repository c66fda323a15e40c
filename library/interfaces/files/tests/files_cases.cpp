// The files family's clients against the in-memory file system of files_server.cpp.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "library/interfaces/common/tree_client.hpp"
#include "library/interfaces/files/directory_client.hpp"
#include "library/interfaces/files/directory_names_client.hpp"
#include "library/interfaces/files/file_client.hpp"
#include "library/interfaces/files/fixed_directory_client.hpp"
#include "library/interfaces/files/kind_registry_client.hpp"
#include "library/interfaces/files/kind_table_client.hpp"
#include "library/interfaces/files/kinded_writable_directory_client.hpp"
#include "library/interfaces/files/transactional_writable_file_client.hpp"
#include "library/interfaces/files/writable_directory_client.hpp"
#include "library/interfaces/files/writable_file_client.hpp"
#include "library/interfaces/processes/launch_client.hpp"
#include "library/interfaces/records/sequence.hpp"
#include "library/interfaces/streams/readable_client.hpp"
#include "library/interfaces/streams/reader_client.hpp"
#include "library/interfaces/streams/releasable_reader_client.hpp"
#include "library/interfaces/streams/releasable_writer_client.hpp"
#include "library/interfaces/streams/seekable_reader_client.hpp"
#include "library/interfaces/streams/stream_client.hpp"
#include "library/interfaces/text/lines.hpp"
#include "library/lists/core_files.hpp"
#include "library/lists/lists.hpp"
#include "testing/harness/test_client.hpp"

namespace {

namespace Files = Vorn::Interfaces::Files;
namespace Streams = Vorn::Interfaces::Streams;
using Vorn::Invocation::Word;
using namespace Vorn::Testing::Harness;
using Files::Directory::File_Kind;
using Files::Directory::Client::Directory_Client;
using Files::Directory_Names::Client::Directory_Names_Client;
using Files::File::Client::File_Client;
using Files::Fixed_Directory::Client::Fixed_Directory_Client;
using Files::Kind_Registry::Client::Kind_Registry_Client;
using Files::Kind_Table::Client::Kind_Table_Client;
using Files::Kinded_Writable_Directory::Client::Kinded_Writable_Directory_Client;
using Files::Transactional_Writable_File::Client::Transactional_Writable_File_Client;
using Files::Writable_Directory::Client::Writable_Directory_Client;
using Files::Writable_File::Client::Writable_File_Client;
using Vorn::Interfaces::Processes::Launch::Client::Launch_Client;

// These numbers choose an object of the test server through Object_Cap, so they have to agree with
// the order in which that server offers its objects.
constexpr int Root_Object = 0;
constexpr int Registry_Object = 1;
constexpr int Names_Object = 2;
constexpr int Text_Launcher_Object = 3;
constexpr int Record_Launcher_Object = 4;
constexpr int Pipe_Object = 5;
constexpr int Raw_Directory_Object = 6;
constexpr int Raw_File_Object = 7;

// Entries are counted from 1 in listing order, which leaves 0 free as Find_Entry's answer for a
// missing name.
constexpr std::int32_t Notes_Entry = 1;
constexpr std::int32_t Blob_Entry = 2;
constexpr std::int32_t Data_Entry = 3;
constexpr std::int32_t Console_Entry = 4;

// A file kind is the 64-bit number of the interface its contents follow. It is wider than one
// message word, so each call that carries a kind sends two.
constexpr std::uint64_t Text_Kind = Vorn::Interfaces::Text::Lines::Lines_Interface;
constexpr std::uint64_t Record_Kind = Vorn::Interfaces::Records::Sequence::Sequence_Interface;
constexpr std::uint64_t Plain_Kind = Files::Writable_File::Writable_File_Interface;
// Low word 5, high word 1. Both halves are different and not zero, so a client that drops one or
// swaps them gives a wrong value.
constexpr std::uint64_t Two_Words = (std::uint64_t{1} << 32) + 5;

// The directory's entry kind is the listing record's, not a second enumeration.
static_assert(std::is_same_v<File_Kind, Vorn::Interfaces::Core::Files::File_Kind>);

// Takes the characters alone, with no ending zero, so the sizes checked below equal the lengths of
// the texts.
std::vector<std::uint8_t> Bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

// Reads until a call returns 0, which marks the end; a short count is not taken for the end. Just
// the first count bytes of the piece are appended, as the rest may be left from an earlier read.
template <typename Reader> std::string Read_All(Reader& reader) {
    std::string all;
    std::array<std::uint8_t, 4096> piece{};
    for (;;) {
        const std::uint64_t count = reader.Read(piece);
        if (count == 0)
            return all;
        all.append(piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(count));
    }
}

// The whole file, through a fresh reader that is released afterwards.
template <typename File> std::string Contents(File& file) {
    auto reader = file.Open_Reader();
    std::string all = Read_All(reader);
    reader.Release_And_Close();
    return all;
}

// Works on each client that has Rewrite, so the cases use it for a plain writable file and for an
// uncommitted version alike. The writer is released before returning, so a caller may check the
// size straight away.
template <typename File> void Write_Anew(File& file, std::string_view text) {
    auto writer = file.Rewrite();
    writer.Write(Bytes(text));
    writer.Release_And_Close();
}

} // namespace

VORN_CLIENT_CASE(directory_lists_its_entries_with_kinds_sizes_and_times) {
    Kinded_Writable_Directory_Client root(Object_Cap(Root_Object));
    // The first call on a client opens it, which is what puts the method pages into the log taken
    // next.
    VORN_CHECK_EQ(root.Entry_Count(), 4);
    // 27 methods: six pages of four, then three; Entry_Kind is slot 25.
    auto log = Take_Log();
    const auto opening =
        Calls_On(log, Files::Kinded_Writable_Directory::Kinded_Writable_Directory_Interface);
    VORN_CHECK_EQ(opening.size(), 7u);
    if (opening.size() == 7) {
        // The second word is the first method wanted and the third is how many: the first page
        // asks for 4 from 0, the last for the remaining 3 from 24, since 6 pages of 4 make 24 of
        // the 27.
        VORN_CHECK_EQ(opening[0].Sent_Words(), (std::vector<Word>{0, 0, 4}));
        VORN_CHECK_EQ(opening[6].Sent_Words(), (std::vector<Word>{0, 24, 3}));
    }

    const std::vector<std::string> names = {"notes.txt", "blob.bin", "data", "console"};
    // The entry index starts at 1 and the vector at 0, hence the shift by one.
    for (std::int32_t i = 1; i <= 4; ++i)
        VORN_CHECK_EQ(root.Entry_Name(i), names[static_cast<std::size_t>(i - 1)]);
    VORN_CHECK_EQ(root.Find_Entry("blob.bin"), Blob_Entry);
    // A missing name is an ordinary answer of 0, not an error.
    VORN_CHECK_EQ(root.Find_Entry("missing"), 0);

    // The file kind and the tree kind are two views of the same entry: an ordinary file is a leaf,
    // a directory a branch and a special file neither, so Other.
    VORN_CHECK_EQ(root.Entry_File_Kind(Notes_Entry), File_Kind::ORDINARY_FILE);
    VORN_CHECK_EQ(root.Entry_File_Kind(Data_Entry), File_Kind::DIRECTORY);
    VORN_CHECK_EQ(root.Entry_File_Kind(Console_Entry), File_Kind::SPECIAL_FILE);
    using Vorn::Interfaces::Common::Tree::Tree_Entry_Kind;
    VORN_CHECK_EQ(root.Entry_Kind_Of(Blob_Entry), Tree_Entry_Kind::Leaf);
    VORN_CHECK_EQ(root.Entry_Kind_Of(Data_Entry), Tree_Entry_Kind::Branch);
    VORN_CHECK_EQ(root.Entry_Kind_Of(Console_Entry), Tree_Entry_Kind::Other);

    // Blob holds the ten digits that a later case reads back.
    VORN_CHECK_EQ(root.Entry_Size(Blob_Entry), 10);
    VORN_CHECK_EQ(root.Entry_Size(Notes_Entry), 14);
    // Entry_Kind gives the 64-bit contents kind, unlike Entry_File_Kind and Entry_Kind_Of above. A
    // directory has no contents kind and answers 0.
    VORN_CHECK_EQ(root.Entry_Kind(Notes_Entry), Text_Kind);
    VORN_CHECK_EQ(root.Entry_Kind(Blob_Entry), Plain_Kind);
    VORN_CHECK_EQ(root.Entry_Kind(Data_Entry), 0u);
    // Three calls of Entry_Kind were made since the log was last taken; the calls for the other
    // two sorts of kind go to endpoints of their own and are not counted here.
    VORN_CHECK_EQ(
        Calls_On(Take_Log(), Files::Kinded_Writable_Directory::Entry_Kind_Endpoint).size(), 3u);

    // Times take both words; a later entry was made later, and the directory changed with it.
    const std::uint64_t notes = root.Entry_Created(Notes_Entry);
    // A value above 2 to the power 60 cannot come from one 32-bit word, so this fails if the high
    // word is lost.
    VORN_CHECK(notes > std::uint64_t{1} << 60);
    VORN_CHECK(root.Entry_Created(Console_Entry) > notes);
    VORN_CHECK_EQ(root.Entry_Modified(Notes_Entry), notes);
    VORN_CHECK(root.Modified() >= root.Entry_Created(Console_Entry));
    // The directory was there before its first entry.
    VORN_CHECK(root.Created() < notes);

    // The writable view is the ancestor cap of word 5, and lists the same entries.
    Writable_Directory_Client writable(root.Writable_Directory_Cap());
    VORN_CHECK_EQ(writable.Entry_Name(Data_Entry), std::string("data"));
    // The log now also holds the time calls and the calls of the second client. Filtering by the
    // kinded interface leaves the single request for the ancestor cap, because root was opened
    // before the log was last taken.
    log = Take_Log();
    const auto getter =
        Calls_On(log, Files::Kinded_Writable_Directory::Kinded_Writable_Directory_Interface);
    VORN_CHECK_ONE_CALL_SENT(getter, 5);
    writable.Close();
    root.Close();
}

VORN_CLIENT_CASE(entries_come_out_as_new_clients_of_their_own) {
    Kinded_Writable_Directory_Client root(Object_Cap(Root_Object));
    File_Client blob = root.Get_Ordinary_File(Blob_Entry);
    File_Client again = root.Get_Ordinary_File(Blob_Entry);
    // A client that was handed out is not opened until its first call.
    VORN_CHECK(!blob.Is_Open());
    // Asking twice for one entry gives two caps, so closing the second client leaves the first one
    // usable.
    VORN_CHECK(blob.Get_Interface() != again.Get_Interface());
    again.Close();
    Directory_Client data = root.Get_Directory(Data_Entry);
    // Closing the directory closes none of what it handed out.
    root.Close();

    // This is the first call on blob, so it is opened here, after the directory it came from has
    // been closed.
    VORN_CHECK_EQ(blob.Size(), 10);
    VORN_CHECK_EQ(Contents(blob), std::string("0123456789"));
    auto seekable = blob.Open_Seekable_Reader();
    // Positions count from 0: seeking to 4 skips the digits 0 to 3.
    seekable.Seek(4);
    VORN_CHECK_EQ(Read_All(seekable), std::string("456789"));
    seekable.Release_And_Close();
    VORN_CHECK(blob.Created() > std::uint64_t{1} << 60);
    blob.Close();

    // Like blob, this client is first opened after its parent is gone.
    VORN_CHECK(!data.Is_Open());
    VORN_CHECK_EQ(data.Entry_Count(), 1);
    VORN_CHECK_EQ(data.Entry_Name(1), std::string("inner.txt"));
    File_Client inner = data.Get_Ordinary_File(1);
    VORN_CHECK_EQ(Contents(inner), std::string("inside\n"));
    inner.Close();
    // A directory handed out by a directory client is a new client of its own class.
    VORN_CHECK_INVOCATION_ERROR(data.Get_Directory(1), "Files.Directory.Get_Directory");
    data.Close();

    // Every view of a subdirectory, and the tree's branches and leaves.
    Kinded_Writable_Directory_Client top(Object_Cap(Root_Object));
    // The clients above came from a root that is closed by now, so a second client on the same
    // root object is used from here on.
    Fixed_Directory_Client fixed = top.Get_Fixed_Directory(Data_Entry);
    VORN_CHECK_EQ(fixed.Entry_Count(), 1);
    Writable_File_Client inner_writable = fixed.Get_Writable_File(1);
    // The contents are "inside" and a line break, 6 + 1 = 7 bytes.
    VORN_CHECK_EQ(inner_writable.Size(), 7);
    inner_writable.Close();
    VORN_CHECK_INVOCATION_ERROR(fixed.Get_Fixed_Directory(1),
                                "Files.Fixed_Directory.Get_Fixed_Directory");
    fixed.Close();
    // The common tree's branch and leaf views reach the same subdirectory and file, and the leaf
    // can be read like a file.
    auto branch = top.Get_Branch(Data_Entry);
    VORN_CHECK_EQ(branch.Entry_Name(1), std::string("inner.txt"));
    auto leaf = branch.Get_Leaf(1);
    VORN_CHECK_EQ(Contents(leaf), std::string("inside\n"));
    leaf.Close();
    branch.Close();
    // An entry of the wrong kind is refused by the server, in the client's own name.
    VORN_CHECK_INVOCATION_ERROR(top.Get_Ordinary_File(Data_Entry),
                                "Files.Kinded_Writable_Directory.Get_Ordinary_File");
    // The reverse mistake, a file asked for as a directory, is refused in the same way.
    VORN_CHECK_INVOCATION_ERROR(top.Get_Writable_Directory(Blob_Entry),
                                "Files.Kinded_Writable_Directory.Get_Writable_Directory");
    top.Close();
}

VORN_CLIENT_CASE(writable_directory_creates_renames_and_deletes) {
    Kinded_Writable_Directory_Client root(Object_Cap(Root_Object));
    // The changes are made in the subdirectory, so the root's four entries stay as they are until
    // the kinded part below.
    Writable_Directory_Client data = root.Get_Writable_Directory(Data_Entry);
    Writable_File_Client memo = data.Create_File("m");
    Write_Anew(memo, "memo text");
    // "memo text" is 4 + 1 + 4 = 9 bytes, and the size is right as soon as the writer has been
    // released.
    VORN_CHECK_EQ(memo.Size(), 9);
    memo.Close();

    // Empties the log of the calls that made the file, so that it holds the rename alone.
    Take_Log();
    data.Rename("m", "memo");
    const auto renames = Calls_On(Take_Log(), Files::Writable_Directory::Rename_Endpoint);
    VORN_CHECK_EQ(renames.size(), 1u);
    if (renames.size() == 1) {
        // Two items: the count 1, "m" and three zeros, then the count 4 and "memo".
        const std::vector<std::uint8_t> items = {1, 0, 0, 0, 'm', 0,   0,   0,
                                                 4, 0, 0, 0, 'm', 'e', 'm', 'o'};
        // Both names and their lengths travel in the buffer and no words are used. Each item is a
        // 4-byte count and a text filled up to a multiple of 4, so 8 + 8 = 16 bytes.
        VORN_CHECK_EQ(renames[0].Word_Count, 0);
        VORN_CHECK_EQ(renames[0].Buffer_Length, 16u);
        VORN_CHECK_EQ(
            std::vector<std::uint8_t>(renames[0].Buffer.begin(), renames[0].Buffer.begin() + 16),
            items);
    }
    // The file inner.txt is entry 1, and the renamed file stays in second place. The old name must
    // be gone, or the rename would have made a copy.
    VORN_CHECK_EQ(data.Find_Entry("memo"), 2);
    VORN_CHECK_EQ(data.Find_Entry("m"), 0);
    VORN_CHECK_INVOCATION_ERROR(data.Rename("nothing", "else"), "Files.Writable_Directory.Rename");

    // Create_Directory gives a new client on the directory, also when it is there already.
    Writable_Directory_Client sub = data.Create_Directory("sub");
    VORN_CHECK(!sub.Is_Open());
    Writable_File_Client deep = sub.Create_File("deep");
    deep.Close();
    // The second call finds "sub" in place. The count of 1 is the file "deep" made through the
    // first client, so both clients stand for one directory.
    Writable_Directory_Client same = data.Create_Directory("sub");
    VORN_CHECK_EQ(same.Entry_Count(), 1);
    same.Close();
    // The three entries are inner.txt, memo and sub.
    VORN_CHECK_EQ(data.Entry_Count(), 3);
    // A directory that still holds an entry cannot be deleted, so "deep" has to go first and the
    // same call then succeeds.
    VORN_CHECK_INVOCATION_ERROR(data.Delete_Directory("sub"),
                                "Files.Writable_Directory.Delete_Directory");
    sub.Delete_File("deep");
    data.Delete_Directory("sub");
    // The client outlives the directory it stood for and is closed as usual.
    sub.Close();
    data.Delete_File("memo");
    VORN_CHECK_INVOCATION_ERROR(data.Delete_File("memo"), "Files.Writable_Directory.Delete_File");
    // Of all that was made here nothing is left; the remaining entry is inner.txt.
    VORN_CHECK_EQ(data.Entry_Count(), 1);
    data.Close();

    // A kinded directory gives a file made by Create_File the text kind, and one made by
    // Create_File_Of_Kind its own kind, sent as two words.
    Writable_File_Client rows = root.Create_File_Of_Kind("rows", Record_Kind);
    rows.Close();
    const auto made =
        Calls_On(Take_Log(), Files::Kinded_Writable_Directory::Create_File_Of_Kind_Endpoint);
    VORN_CHECK_EQ(made.size(), 1u);
    if (made.size() == 1) {
        // The low word goes first and the high word second.
        VORN_CHECK_EQ(made[0].Sent_Words(),
                      (std::vector<Word>{static_cast<Word>(Record_Kind),
                                         static_cast<Word>(Record_Kind >> 32)}));
        // The buffer is just the four letters of "rows": a single text goes without the count and
        // filling that Rename's two items have.
        VORN_CHECK_EQ(made[0].Buffer_Length, 4u);
    }
    Writable_File_Client plain = root.Create_File("plain");
    plain.Close();
    // The index is looked up by name each time, so the check does not depend on where new entries
    // are placed in the listing.
    VORN_CHECK_EQ(root.Entry_Kind(root.Find_Entry("rows")), Record_Kind);
    VORN_CHECK_EQ(root.Entry_Kind(root.Find_Entry("plain")), Text_Kind);
    // A subdirectory of a kinded directory comes back as a plain writable directory.
    auto folder = root.Create_Directory("folder");
    // Checked when compiling: the type returned is the plain client, which has no Entry_Kind or
    // Create_File_Of_Kind to rely on.
    static_assert(std::is_same_v<decltype(folder), Writable_Directory_Client>);
    // As with "data", a directory's contents kind is 0.
    VORN_CHECK_EQ(root.Entry_Kind(root.Find_Entry("folder")), 0u);
    folder.Close();
    // Creating a file under a name in use fails, whereas Create_Directory above returned the
    // directory already there.
    VORN_CHECK_INVOCATION_ERROR(root.Create_File("plain"),
                                "Files.Kinded_Writable_Directory.Create_File");
    root.Close();
}

VORN_CLIENT_CASE(new_version_changes_the_file_only_when_committed) {
    Kinded_Writable_Directory_Client root(Object_Cap(Root_Object));
    Writable_File_Client blob = root.Get_Writable_File(Blob_Entry);
    root.Close();
    // Kept for comparison with the time after the commit.
    const std::uint64_t before = blob.Modified();

    Transactional_Writable_File_Client version = blob.New_Version();
    VORN_CHECK(!version.Is_Open());
    // The version has not been opened yet, so Rewrite inside the next call opens it and its method
    // pages land in this fresh log.
    Take_Log();
    Write_Anew(version, "new contents");
    const auto opening = Calls_On(
        Take_Log(), Files::Transactional_Writable_File::Transactional_Writable_File_Interface);
    // Eleven methods take pages of 4, 4 and 3, so the last one starts at method 8.
    VORN_CHECK_EQ(opening.size(), 3u);
    if (opening.size() == 3)
        VORN_CHECK_EQ(opening[2].Sent_Words(), (std::vector<Word>{0, 8, 3}));
    // Inside the version the new 12 bytes are visible at once, while the file itself still shows
    // its old 10 until Commit.
    VORN_CHECK_EQ(version.Size(), 12);
    VORN_CHECK_EQ(Contents(version), std::string("new contents"));
    VORN_CHECK_EQ(blob.Size(), 10);
    VORN_CHECK_EQ(Contents(blob), std::string("0123456789"));
    version.Commit();
    VORN_CHECK_EQ(Contents(blob), std::string("new contents"));
    // The commit also moves the file's modified time on, so before has to be read ahead of it.
    VORN_CHECK(blob.Modified() > before);
    version.Release_And_Close();

    // A rolled back version drops its writes; the file keeps the committed bytes.
    Transactional_Writable_File_Client second = blob.New_Version();
    // A version starts from the committed contents: 12 bytes and the 9 of " and more" give 21, and
    // Rollback brings it back to 12.
    auto appender = second.Append();
    appender.Write(Bytes(" and more"));
    appender.Release_And_Close();
    VORN_CHECK_EQ(second.Size(), 21);
    second.Rollback();
    VORN_CHECK_EQ(second.Size(), 12);
    // Append has opened this version already, so no method pages mix with the two getter calls in
    // the log.
    Take_Log();
    VORN_CHECK(second.Transactional_Cap() != 0);
    VORN_CHECK(second.Resource_Cap() != 0);
    const auto getters = Calls_On(
        Take_Log(), Files::Transactional_Writable_File::Transactional_Writable_File_Interface);
    VORN_CHECK_EQ(getters.size(), 2u);
    if (getters.size() == 2) {
        // Each getter sends a single word that picks the view: 5 for the transactional one and 6
        // for the resource one.
        VORN_CHECK_EQ(getters[0].Sent_Words(), std::vector<Word>{5});
        VORN_CHECK_EQ(getters[1].Sent_Words(), std::vector<Word>{6});
    }
    second.Release_And_Close();
    // Releasing after a rollback must not commit anything.
    VORN_CHECK_EQ(Contents(blob), std::string("new contents"));

    // A released version is no longer served: its calls fail in the version's own name.
    Transactional_Writable_File_Client third = blob.New_Version();
    third.Release();
    VORN_CHECK_INVOCATION_ERROR(third.Commit(), "Files.Transactional_Writable_File.Commit");
    VORN_CHECK_INVOCATION_ERROR(third.Release(), "Files.Transactional_Writable_File.Release");
    // Release ends the object on the server and leaves the client as it is, so it still has to be
    // closed.
    third.Close();

    // Release_And_Close of a version never opened opens it first; on the null cap it calls
    // nothing.
    Transactional_Writable_File_Client fourth = blob.New_Version();
    Take_Log();
    fourth.Release_And_Close();
    VORN_CHECK_EQ(Calls_On(Take_Log(), Files::Transactional_Writable_File::Release_Endpoint).size(),
                  1u);
    // The check of the fourth version took the log just before, so the empty log below speaks for
    // the null client alone.
    Transactional_Writable_File_Client none(0);
    none.Release_And_Close();
    VORN_CHECK(Take_Log().empty());
    blob.Close();
}

VORN_CLIENT_CASE(entry_indexes_below_one_are_refused_before_sending) {
    Kinded_Writable_Directory_Client root(Object_Cap(Root_Object));
    // Opens the client first. Otherwise a refused call might leave opening pages in the log and
    // hide whether the check came before sending.
    VORN_CHECK_EQ(root.Entry_Count(), 4);
    Take_Log();
    VORN_CHECK_RAISES(root.Entry_Size(0), Vorn::Range_Error);
    VORN_CHECK_RAISES(root.Entry_Name(0), Vorn::Range_Error);
    // A negative index is refused like 0, and the methods that hand out clients check it just as
    // those that return values do.
    VORN_CHECK_RAISES(root.Get_Directory(-1), Vorn::Range_Error);
    VORN_CHECK_RAISES(root.Entry_Kind(0), Vorn::Range_Error);
    VORN_CHECK_RAISES(root.Get_Writable_Directory(0), Vorn::Range_Error);
    VORN_CHECK(Take_Log().empty());
    // Past the end is the server's to refuse.
    VORN_CHECK_INVOCATION_ERROR(root.Entry_Size(5), "Files.Kinded_Writable_Directory.Entry_Size");
    root.Close();
}

VORN_CLIENT_CASE(texts_that_do_not_fit_are_refused_before_sending) {
    // As in the case before, the count opens the client so that the log can be expected to stay
    // empty.
    Kinded_Writable_Directory_Client root(Object_Cap(Root_Object));
    VORN_CHECK_EQ(root.Entry_Count(), 4);
    Take_Log();
    // One text longer than the invoke buffer is an index error; two that only together
    // outgrow it fail as the call, by its name, without reaching the server.
    const std::string long_name(5000, 'n');
    VORN_CHECK_RAISES(root.Delete_File(long_name), Vorn::Index_Error);
    const std::string half(3000, 'h');
    // The texts are 3000 and 3001 bytes long. Each would fit alone, but not both with their
    // counts, so this limit shows up while the items are being put together.
    VORN_CHECK_INVOCATION_ERROR(root.Rename(half, half + "2"),
                                "Files.Kinded_Writable_Directory.Rename");
    VORN_CHECK(Take_Log().empty());
    // After two refused calls the client still works and no entry was deleted or renamed.
    VORN_CHECK_EQ(root.Entry_Count(), 4);
    root.Close();
}

VORN_CLIENT_CASE(special_files_stand_for_streams) {
    Kinded_Writable_Directory_Client root(Object_Cap(Root_Object));
    Streams::Stream::Client::Stream_Client pipe(Object_Cap(Pipe_Object));
    // Opens root ahead of the log, so that adding the special file is the single call recorded.
    VORN_CHECK_EQ(root.Entry_Count(), 4);
    Take_Log();
    root.Add_Special_File("pipe", pipe);
    // The stream client's own cap goes, and nothing else is asked of it.
    const auto log = Take_Log();
    VORN_CHECK_EQ(log.size(), 1u);
    if (log.size() == 1) {
        // The method belongs to the writable directory, so it keeps that interface's endpoint when
        // called through the kinded client.
        VORN_CHECK_EQ(log[0].Endpoint, Files::Writable_Directory::Add_Special_File_Endpoint);
        VORN_CHECK_EQ(log[0].Cap_Count, 1);
        VORN_CHECK(log[0].Cap_Present[0]);
    }
    // The new entry is found by name, since its index follows from how many entries there were
    // before.
    const std::int32_t entry = root.Find_Entry("pipe");
    VORN_CHECK_EQ(root.Entry_File_Kind(entry), File_Kind::SPECIAL_FILE);
    auto stream = root.Get_Special_File(entry);
    stream.Write(Bytes("through the directory"));
    // The stream and the reader stand for the same pipe, so what was written through one comes out
    // of the other. Reading ends when the pipe has no more bytes to give.
    auto reader = root.Get_Special_Reader(entry);
    VORN_CHECK_EQ(Read_All(reader), std::string("through the directory"));
    reader.Close();
    stream.Close();
    // The stream object stays the caller's, with its cap.
    pipe.Write(Bytes("still mine"));
    std::array<std::uint8_t, 16> back{};
    // The text is 10 bytes and the array 16, so the count returned is that of the bytes present
    // and not of the space offered.
    VORN_CHECK_EQ(pipe.Read(back), 10u);
    pipe.Close();
    // An ordinary file has no stream behind it.
    VORN_CHECK_INVOCATION_ERROR(root.Get_Special_Reader(Blob_Entry),
                                "Files.Kinded_Writable_Directory.Get_Special_Reader");
    root.Close();
}

VORN_CLIENT_CASE(kinds_travel_as_two_words_and_launchers_as_caps) {
    Kind_Registry_Client registry(Object_Cap(Registry_Object));
    Launch_Client text_viewer(Object_Cap(Text_Launcher_Object));
    Launch_Client record_viewer(Object_Cap(Record_Launcher_Object));
    registry.Add_Kind(Two_Words, text_viewer);
    registry.Add_Kind(Record_Kind, record_viewer);
    auto log = Take_Log();
    const auto opening = Calls_On(log, Files::Kind_Registry::Kind_Registry_Interface);
    // The registry has two methods, so one page is enough and asks for 2 from method 0.
    VORN_CHECK_ONE_CALL_SENT(opening, 0, 0, 2);
    const auto added = Calls_On(log, Files::Kind_Registry::Add_Kind_Endpoint);
    VORN_CHECK_EQ(added.size(), 2u);
    if (added.size() == 2) {
        // Two_Words is 2 to the power 32 plus 5, which splits into the low word 5 and the high
        // word 1.
        VORN_CHECK_EQ(added[0].Sent_Words(), (std::vector<Word>{5, 1}));
        VORN_CHECK_EQ(added[0].Cap_Count, 1);
        // A kind fits into words and the launcher goes as a cap, so no buffer is needed.
        VORN_CHECK(!added[0].Has_Buffer);
    }
    // Adding sent the launch client's cap and nothing else: no launcher was called.
    VORN_CHECK(Calls_On(log, Vorn::Interfaces::Processes::Launch::Launch_Interface).empty());

    // The launcher is known by its metadata text, which tells whether the lookup returned the
    // right one of the two.
    Launch_Client found = registry.Launch_For(Two_Words);
    VORN_CHECK_EQ(found.Metadata(), std::string("text viewer"));
    found.Close();
    // 5 is the low word of Two_Words, so a lookup that ignored the high word would wrongly find
    // the text viewer here.
    VORN_CHECK_INVOCATION_ERROR(registry.Launch_For(5), "Files.Kind_Registry.Launch_For");

    // The table view is ancestor 1 of the registry and finds the same launchers.
    Kind_Table_Client table(registry.Kind_Table_Cap());
    Launch_Client records = table.Launch_For(Record_Kind);
    VORN_CHECK_EQ(records.Metadata(), std::string("record viewer"));
    records.Close();
    // The counterpart of the lookup of 5: the high word agrees and the low one is 6 instead of 5,
    // so a match on the high word alone would show.
    VORN_CHECK_INVOCATION_ERROR(table.Launch_For(Two_Words + 1), "Files.Kind_Table.Launch_For");
    table.Close();
    text_viewer.Close();
    record_viewer.Close();
    registry.Close();
}

VORN_CLIENT_CASE(named_directories_are_found_by_name) {
    Directory_Names_Client names(Object_Cap(Names_Object));
    Directory_Client data = names.Get_Directory("data");
    VORN_CHECK_EQ(data.Entry_Name(1), std::string("inner.txt"));
    data.Close();
    Directory_Client home = names.Get_Directory("home");
    // "home" leads to a directory with four entries, "data" to the one holding inner.txt, so the
    // two names are told apart.
    VORN_CHECK_EQ(home.Entry_Count(), 4);
    home.Close();
    // An unknown name raises an error here, unlike Find_Entry, which answers 0.
    VORN_CHECK_INVOCATION_ERROR(names.Get_Directory("elsewhere"),
                                "Files.Directory_Names.Get_Directory");
    names.Close();
}

VORN_CLIENT_CASE(results_with_shapes_of_their_own) {
    // The two raw objects used in this case give replies of unusual shape, so the checks are about
    // how the clients turn a reply into a value or an error.
    Directory_Client directory(Object_Cap(Raw_Directory_Object));
    VORN_CHECK_EQ(directory.Entry_File_Kind(1), File_Kind::SPECIAL_FILE);
    // The server's number for entry 2 is no File_Kind, and the client raises instead of passing on
    // such a value.
    VORN_CHECK_RAISES(directory.Entry_File_Kind(2), Vorn::Range_Error);
    // A size of 31 bits or more is an error, not a size; a missing word is the size 0.
    VORN_CHECK_RAISES(directory.Entry_Size(1), Vorn::Range_Error);
    VORN_CHECK_EQ(directory.Entry_Size(2), 0);
    // Both words of the time have to be joined in the right order to give this value.
    VORN_CHECK_EQ(directory.Entry_Created(1), Two_Words);
    VORN_CHECK_EQ(directory.Entry_Kind_Of(1),
                  Vorn::Interfaces::Common::Tree::Tree_Entry_Kind::Leaf);
    // A text is no longer than the bytes that came.
    VORN_CHECK_EQ(directory.Entry_Name(1), std::string("abc"));
    // A reply without the cap gives a file on the null cap, whose first call fails in opening.
    File_Client capless = directory.Get_Ordinary_File(1);
    // Get_Ordinary_File itself does not fail; the missing cap is noticed when the client is first
    // used.
    VORN_CHECK_EQ(capless.Get_Interface(), 0u);
    VORN_CHECK_INVOCATION_ERROR(capless.Size(), "Files.File.Open");
    capless.Close();
    directory.Close();

    File_Client file(Object_Cap(Raw_File_Object));
    // The file client checks its size as the directory client does.
    VORN_CHECK_RAISES(file.Size(), Vorn::Range_Error);
    VORN_CHECK_EQ(file.Created(), Two_Words);
    VORN_CHECK_EQ(file.Modified(), 0u);
    file.Close();

    // From here on no server is involved: Image and Value turn a file kind into its quoted text
    // and back.
    VORN_CHECK_EQ(Files::Directory::Image(File_Kind::ORDINARY_FILE),
                  std::string("\"ordinary_file\""));
    VORN_CHECK_EQ(Files::Directory::Value("\"special_file\""), File_Kind::SPECIAL_FILE);
    VORN_CHECK_EQ(Files::Directory::Value(Files::Directory::Image(File_Kind::DIRECTORY)),
                  File_Kind::DIRECTORY);
    // A text that names no kind is a format error, while a number that is no kind is a range
    // error.
    VORN_CHECK_RAISES(Files::Directory::Value("\"pipe\""), Vorn::Lists::Format_Error);
    VORN_CHECK_RAISES(Files::Directory::Image(static_cast<File_Kind>(3)), Vorn::Range_Error);
}
