// The files server tests' probe: a Vorn program that drives vorn_files through the generated
// clients. Its launch call's word 0 names the scenario, its caps are the server's results (and,
// for the tree, a stream of the test's own); it answers with the number of failed checks as word
// 0 and a report of one line per check in the launcher's buffer: "name: ok" or "name: FAIL what".
#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "library/interfaces/common/tree_client.hpp"
#include "library/interfaces/files/directory_client.hpp"
#include "library/interfaces/files/directory_names_client.hpp"
#include "library/interfaces/files/file_client.hpp"
#include "library/interfaces/files/fixed_directory_client.hpp"
#include "library/interfaces/files/kinded_directory_client.hpp"
#include "library/interfaces/files/kinded_writable_directory_client.hpp"
#include "library/interfaces/files/transactional_writable_file_client.hpp"
#include "library/interfaces/files/writable_directory_client.hpp"
#include "library/interfaces/files/writable_file_client.hpp"
#include "library/interfaces/objects.hpp"
#include "library/interfaces/records/sequence_client.hpp"
#include "library/interfaces/records/sequence_version_client.hpp"
#include "library/interfaces/streams/readable_client.hpp"
#include "library/interfaces/streams/releasable_reader_client.hpp"
#include "library/interfaces/streams/releasable_writer_client.hpp"
#include "library/interfaces/streams/seekable_reader_client.hpp"
#include "library/interfaces/streams/stream_client.hpp"
#include "library/interfaces/text/lines_client.hpp"
#include "library/interfaces/text/transactional_lines_client.hpp"
#include "library/kernel/invocation.hpp"
#include "library/kernel/system_calls.hpp"
#include "library/lists/core_files.hpp"
#include "platform/servers/files/tests/files_probe_scenarios.hpp"
#include "testing/standins/standin_probe.hpp"

namespace {

namespace SC = Vorn::System_Calls;
namespace I = Vorn::Interfaces;
namespace F = Vorn::Interfaces::Files;
namespace Core = Vorn::Interfaces::Core::Files;
namespace Scenario = Vorn::Files_Server::Probe_Scenarios;
using Vorn::Invocation::Cap;
using Vorn::Invocation::Word;

using Kinded_Writable = F::Kinded_Writable_Directory::Client::Kinded_Writable_Directory_Client;
using Writable_Directory = F::Writable_Directory::Client::Writable_Directory_Client;
using Writable_File = F::Writable_File::Client::Writable_File_Client;
using Version = F::Transactional_Writable_File::Client::Transactional_Writable_File_Client;
using File_Kind = F::Directory::File_Kind;

// Runs one scenario per launch, chosen in main, against the caps the launcher handed over. A
// scenario wraps its caps in typed clients and works through checks, whose lambdas put what they
// saw into `what` and return whether it is as expected. The checks of a scenario share one tree
// and build on the entries and bytes that earlier checks left, so their order matters. Refusals
// are tested by comparing the text from Failure with an interface and method name. Small templates
// carry whole texts through readers, writers and versions for the scenarios.
constexpr std::uint64_t Text_Lines_Kind = 0xE3CDB12A'ACF461C3;
// This value and Text_Lines_Kind are repeated by hand from files_server_store.hpp; a change there
// has to be made here too, or the kind checks compare with stale numbers.
constexpr std::uint64_t Record_Sequence_Kind = 0x5CC8A3B0'E92C239B;
// The kind Tree expects for a special file that was made from a stream.
constexpr std::uint64_t Stream_Kind = 0x3B6F3C83'8AC499FB;
constexpr std::uint64_t Plain_Kind = 0x4ACCE8F3'FBF547EF; // Files.Writable_File

using Vorn::Testing::Standin_Probe::Check;
using Vorn::Testing::Standin_Probe::Failure;
using Vorn::Testing::Standin_Probe::Raw_Call;
using Vorn::Testing::Standin_Probe::Result;

// Gives a view, not a copy: the text must outlive the span. Write_All uses it within a single
// statement.
std::span<const std::uint8_t> Bytes_Of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Writes in pieces of at most one invoke buffer.
template <typename Writer> void Write_All(Writer& writer, std::string_view text) {
    // An empty text makes no Write call at all. With a buffer of N bytes, a text of 2N + 1 goes
    // out as N, N and 1.
    while (!text.empty()) {
        const std::size_t piece = std::min<std::size_t>(text.size(), SC::Invoke_Buffer_Size);
        writer.Write(Bytes_Of(text.substr(0, piece)));
        // This shortens the local view; the caller's text is untouched.
        text.remove_prefix(piece);
    }
}

template <typename Reader> std::string Read_All(Reader& reader) {
    std::string text;
    std::vector<std::uint8_t> piece(SC::Invoke_Buffer_Size);
    for (;;) {
        const std::uint64_t count = reader.Read(piece);
        // A count of 0 is the end of the bytes. A count larger than the buffer also ends the read,
        // because the append below would otherwise run past the end of piece.
        if (count == 0 || count > piece.size())
            return text;
        text.append(reinterpret_cast<const char*>(piece.data()), count);
    }
}

// The bytes of a file, through a reader of its own.
template <typename File> std::string Contents(File& file) {
    // File can be any client with Open_Reader; the scenarios pass writable files, ordinary files
    // and versions. For a version this reads the uncommitted bytes.
    auto reader = file.Open_Reader();
    std::string text = Read_All(reader);
    reader.Release_And_Close();
    return text;
}

// A version's bytes replaced and committed; the version released.
void Commit_Text(Writable_File& file, std::string_view text) {
    // The order is fixed: write, release the writer, commit, release the version. An exception
    // from any step goes straight to the caller, which Refused_Writes and Commit_Loop rely on.
    Version version = file.New_Version();
    auto writer = version.Rewrite();
    Write_All(writer, text);
    writer.Release_And_Close();
    version.Commit();
    version.Release_And_Close();
}

// Entries are numbered from 1. The count is read once, so the directory must not change during the
// loop.
template <typename Directory> std::vector<std::string> Names(Directory& directory) {
    std::vector<std::string> names;
    const std::int32_t count = directory.Entry_Count();
    for (std::int32_t i = 1; i <= count; ++i)
        names.push_back(directory.Entry_Name(i));
    return names;
}

// An empty name in the middle shows as two commas: one, two, an empty string and four give
// "one,two,,four". An empty first name leaves no trace, since the comma depends on the text so
// far.
std::string Joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : ",") + name;
    return text;
}

// The tree --------------------------------------------------------------------------------------

void Tree(Cap writable_cap, Cap read_only_cap, Cap fixed_cap, Cap names_cap, Cap stream_cap) {
    Kinded_Writable root(writable_cap);
    Check("a new tree is empty", [&](std::string& what) {
        what = std::to_string(root.Entry_Count());
        return root.Entry_Count() == 0;
    });

    // This client stays open to the end of the scenario, where the last check calls it after its
    // directory has been deleted.
    Writable_Directory docs = root.Create_Directory("docs");
    Check("entries are numbered in the order they were made", [&](std::string& what) {
        // Closing gives up the probe's own handle; the entry stays, as the listing below shows.
        docs.Create_File("a.txt").Close();
        docs.Create_File("b.txt").Close();
        docs.Create_Directory("sub").Close();
        what = Joined(Names(docs));
        return what == "a.txt,b.txt,sub" && docs.Entry_File_Kind(1) == File_Kind::ORDINARY_FILE &&
               docs.Entry_File_Kind(3) == File_Kind::DIRECTORY &&
               docs.Entry_Kind_Of(3) == I::Common::Tree::Tree_Entry_Kind::Branch;
    });
    // The expected order tells numbering from sorting: by name, c.txt would come before sub.
    Check("a deleted entry's place closes up and a new one comes last", [&](std::string& what) {
        docs.Delete_File("a.txt");
        docs.Create_File("c.txt").Close();
        what = Joined(Names(docs));
        return what == "b.txt,sub,c.txt";
    });
    // A store promises no order for its entries, so the kept place has to come from the numbering
    // above it. Sorted by name, memo would not be first.
    Check("a renamed entry keeps its place", [&](std::string& what) {
        docs.Rename("b.txt", "memo");
        what = Joined(Names(docs));
        return what == "memo,sub,c.txt" && docs.Find_Entry("b.txt") == 0 &&
               docs.Find_Entry("memo") == 1;
    });
    // The listing is compared as well as the message, so a rename that was refused only after
    // changing something would fail here.
    Check("a rename never replaces an entry", [&](std::string& what) {
        what = Failure([&] { docs.Rename("memo", "c.txt"); });
        return what == "Files.Writable_Directory.Rename" && Joined(Names(docs)) == "memo,sub,c.txt";
    });
    // "notes" and "table" stay in the root for the rest of the scenario; the last check expects
    // exactly these two.
    Check("kinds: text lines, the kind asked for, none for a directory", [&](std::string& what) {
        root.Create_File("notes").Close();
        root.Create_File_Of_Kind("table", Record_Sequence_Kind).Close();
        const std::uint64_t notes = root.Entry_Kind(root.Find_Entry("notes"));
        const std::uint64_t table = root.Entry_Kind(root.Find_Entry("table"));
        const std::uint64_t directory = root.Entry_Kind(root.Find_Entry("docs"));
        what =
            std::to_string(notes) + " " + std::to_string(table) + " " + std::to_string(directory);
        // The final condition asks for "table" again with another kind: a taken name is refused,
        // and the entry is not given a new kind.
        return notes == Text_Lines_Kind && table == Record_Sequence_Kind && directory == 0 &&
               Failure([&] { root.Create_File_Of_Kind("table", Text_Lines_Kind).Close(); }) ==
                   "Files.Kinded_Writable_Directory.Create_File_Of_Kind";
    });
    // The memory store itself refuses a name that is taken, so giving back the existing directory
    // is the work of the server above the store.
    Check("making a directory that is there gives that directory", [&](std::string& what) {
        Writable_Directory again = root.Create_Directory("docs");
        what = Joined(Names(again));
        again.Close();
        return what == "memo,sub,c.txt";
    });

    // Message is the full text Failure must give. It names the interface of the client that made
    // the call, so the same method reads differently through root and through docs.
    struct Refusal {
        const char* What;
        std::function<void()> Call;
        const char* Message;
    };
    // Well past 255 bytes, the longest name that Host_Names expects to be accepted.
    const std::string long_name(300, 'x');
    // The numbers rest on docs holding memo as 1, sub as 2 and c.txt as 3. Entry 4 is therefore
    // one past the last, and entry 2 is a directory asked for as a file. Adding or removing an
    // entry above means changing them.
    const std::vector<Refusal> refusals = {
        {"a name with a /", [&] { root.Create_File("a/b").Close(); },
         "Files.Kinded_Writable_Directory.Create_File"},
        {"an empty name", [&] { root.Create_Directory("").Close(); },
         "Files.Kinded_Writable_Directory.Create_Directory"},
        {"..", [&] { root.Create_Directory("..").Close(); },
         "Files.Kinded_Writable_Directory.Create_Directory"},
        {"a name of 300 bytes", [&] { root.Create_File(long_name).Close(); },
         "Files.Kinded_Writable_Directory.Create_File"},
        {"Find_Entry of a path", [&] { root.Find_Entry("docs/memo"); },
         "Files.Kinded_Writable_Directory.Find_Entry"},
        {"an entry past the last", [&] { docs.Entry_Name(4); },
         "Files.Writable_Directory.Entry_Name"},
        {"a directory as a file", [&] { docs.Get_Writable_File(2).Close(); },
         "Files.Writable_Directory.Get_Writable_File"},
        {"Delete_File of a directory", [&] { docs.Delete_File("sub"); },
         "Files.Writable_Directory.Delete_File"},
        {"Delete_Directory of a file", [&] { docs.Delete_Directory("memo"); },
         "Files.Writable_Directory.Delete_Directory"},
        {"a rename from nothing", [&] { docs.Rename("nothing", "x"); },
         "Files.Writable_Directory.Rename"},
        {"a file of kind 0", [&] { root.Create_File_Of_Kind("k", 0).Close(); },
         "Files.Kinded_Writable_Directory.Create_File_Of_Kind"},
    };
    for (const Refusal& r : refusals)
        Check(std::string("refused: ") + r.What, [&](std::string& what) {
            what = Failure(r.Call);
            return what == r.Message;
        });
    // An unchanged listing also shows that the refused deletes and the refused rename left docs
    // alone.
    Check("the server goes on after refusals", [&](std::string& what) {
        what = Joined(Names(docs));
        return what == "memo,sub,c.txt";
    });

    Check("a directory with entries is not deleted", [&](std::string& what) {
        what = Failure([&] { root.Delete_Directory("docs"); });
        return what == "Files.Kinded_Writable_Directory.Delete_Directory" &&
               root.Find_Entry("docs") != 0;
    });
    Check("times come from the clock", [&](std::string& what) {
        // memo is the former b.txt, made before c.txt, so its creation time has to survive the
        // rename and be the smaller one. The directory's own time is later than both, because that
        // rename came after c.txt was made. The upper bound of 1000 clock steps rejects times
        // taken from any other clock.
        const std::int32_t memo = docs.Find_Entry("memo");
        const std::int32_t c = docs.Find_Entry("c.txt");
        const std::uint64_t made_memo = docs.Entry_Created(memo);
        const std::uint64_t made_c = docs.Entry_Created(c);
        const std::uint64_t changed = docs.Modified();
        what = std::to_string(made_memo) + " " + std::to_string(made_c) + " " +
               std::to_string(changed);
        return made_memo >= Scenario::Clock_Start && made_c > made_memo && changed > made_c &&
               changed < Scenario::Clock_Start + 1000 * Scenario::Clock_Step;
    });

    Check("the read-only root serves reads and nothing else", [&](std::string& what) {
        F::Kinded_Directory::Client::Kinded_Directory_Client read_only(read_only_cap);
        // A writable client is put over the read-only cap on purpose. The refusal names Open
        // rather than Create_File, so the client is turned away before its actual request.
        Writable_Directory as_writable(read_only_cap);
        const std::int32_t notes = read_only.Find_Entry("notes");
        auto file = read_only.Get_Ordinary_File(notes);
        // The file reached through the read-only root must be read-only too; here the refusal
        // names New_Version itself.
        Writable_File file_as_writable(file.Get_Interface());
        what = Failure([&] { as_writable.Create_File("x").Close(); }) + " " +
               Failure([&] { file_as_writable.New_Version().Close(); });
        return read_only.Entry_Count() == root.Entry_Count() &&
               read_only.Entry_Kind(notes) == Text_Lines_Kind &&
               what == "Files.Writable_Directory.Open Files.Writable_File.New_Version" &&
               root.Find_Entry("x") == 0;
    });
    Check("the fixed root rewrites files and adds none", [&](std::string& what) {
        F::Fixed_Directory::Client::Fixed_Directory_Client fixed(fixed_cap);
        Writable_Directory as_writable(fixed_cap);
        Writable_File notes = fixed.Get_Writable_File(fixed.Find_Entry("notes"));
        // The text "fixed" stays in notes, and the tree view check below reads it back.
        Commit_Text(notes, "fixed");
        what = Failure([&] { as_writable.Create_File("y").Close(); });
        const std::string text = Contents(notes);
        return what == "Files.Writable_Directory.Open" && text == "fixed" &&
               root.Find_Entry("y") == 0;
    });
    Check("the tree view gives branches and leaves", [&](std::string& what) {
        I::Common::Tree::Client::Tree_Client tree(root.Tree_Cap());
        auto branch = tree.Get_Branch(tree.Find_Entry("docs"));
        auto leaf = tree.Get_Leaf(tree.Find_Entry("notes"));
        // Reads the bytes that the fixed root's check committed, so the leaf is seen to be the
        // same file.
        auto reader = leaf.Open_Reader();
        what = Joined(Names(branch)) + " " + Read_All(reader) + " " +
               Failure([&] { tree.Get_Branch(tree.Find_Entry("notes")).Close(); });
        reader.Release_And_Close();
        return what == "memo,sub,c.txt fixed Common.Tree.Get_Branch" &&
               tree.Entry_Kind_Of(tree.Find_Entry("notes")) ==
                   I::Common::Tree::Tree_Entry_Kind::Leaf;
    });
    Check("named directories are the root's directories", [&](std::string& what) {
        F::Directory_Names::Client::Directory_Names_Client names(names_cap);
        auto named = names.Get_Directory("docs");
        // "docs" is a directory and is served by name; "notes" exists too, but as a file, so it is
        // refused.
        what = Joined(Names(named)) + " " + Failure([&] { names.Get_Directory("notes").Close(); });
        return what == "memo,sub,c.txt Files.Directory_Names.Get_Directory";
    });
    Check("a special file stands for the stream it was given", [&](std::string& what) {
        I::Streams::Stream::Client::Stream_Client stream(stream_cap);
        root.Add_Special_File("tty", stream);
        const std::int32_t tty = root.Find_Entry("tty");
        auto special = root.Get_Special_File(tty);
        // A raw call goes through the special file's interface. Getting Stream_Answer back shows
        // that it reached the test's own stream.
        const auto answer = Raw_Call(special.Get_Interface(), {});
        // An answer without words counts as 0, so the check reports a mismatch instead of indexing
        // an empty vector.
        const Word answer_word = answer.Words.empty() ? 0 : answer.Words[0];
        what = std::to_string(static_cast<int>(root.Entry_File_Kind(tty))) + " " +
               std::to_string(answer_word) + " " +
               Failure([&] { root.Add_Special_File("tty", stream); });
        // The result is taken before the delete below, which therefore runs whether or not it
        // holds. A leftover "tty" would also fail the next check, which expects only notes and
        // table.
        const bool ok = root.Entry_File_Kind(tty) == File_Kind::SPECIAL_FILE &&
                        root.Entry_Kind(tty) == Stream_Kind &&
                        root.Entry_Kind_Of(tty) == I::Common::Tree::Tree_Entry_Kind::Other &&
                        answer.Error == 0 && answer_word == Scenario::Stream_Answer &&
                        what.ends_with("Files.Kinded_Writable_Directory.Add_Special_File");
        root.Delete_File("tty");
        return ok && root.Find_Entry("tty") == 0;
    });
    Check("an emptied directory is deleted", [&](std::string& what) {
        // docs has to be emptied first, since a directory with entries is refused. Afterwards the
        // docs client is still open but its directory is gone, so a plain count must fail as well.
        docs.Delete_File("memo");
        docs.Delete_File("c.txt");
        docs.Delete_Directory("sub");
        root.Delete_Directory("docs");
        what = Joined(Names(root));
        return what == "notes,table" &&
               Failure([&] { docs.Entry_Count(); }) == "Files.Writable_Directory.Entry_Count";
    });
}

// Versions --------------------------------------------------------------------------------------

void Versions(Cap writable_cap) {
    Kinded_Writable root(writable_cap);
    Writable_File file = root.Create_File("story");
    Version version = file.New_Version();
    // Opened while the file is still empty and read only after a commit, to show which bytes a
    // reader keeps.
    auto before = file.Open_Reader();

    Check("a version is private until it is committed", [&](std::string& what) {
        auto writer = version.Rewrite();
        Write_All(writer, "first");
        writer.Release_And_Close();
        what = std::to_string(file.Size()) + " " + std::to_string(version.Size());
        // Both sides are checked through size and contents: the file still has 0 bytes while the
        // version has the 5 of "first".
        return file.Size() == 0 && Contents(file).empty() && version.Size() == 5 &&
               Contents(version) == "first";
    });
    Check("a committed version is the file", [&](std::string& what) {
        version.Commit();
        what = Contents(file);
        return what == "first" && file.Size() == 5;
    });
    Check("a reader keeps the bytes it opened", [&](std::string& what) {
        // The file holds "first" by now, but this reader was opened before the commit and must
        // give nothing.
        what = Read_All(before);
        before.Release_And_Close();
        return what.empty();
    });
    Check("a released version is gone", [&](std::string& what) {
        // Release and Close are separate here so that the client can still make the call that must
        // be refused. Elsewhere Release_And_Close does both.
        version.Release();
        what = Failure([&] { version.Commit(); });
        version.Close();
        return what == "Files.Transactional_Writable_File.Commit" && Contents(file) == "first";
    });
    Check("a rolled-back version takes the file's bytes back", [&](std::string& what) {
        Version other = file.New_Version();
        // The appended text follows the file's own bytes, so the version reads "first and more"
        // until the rollback takes it back to "first".
        auto writer = other.Append();
        Write_All(writer, " and more");
        writer.Release_And_Close();
        const std::string written = Contents(other);
        other.Rollback();
        what = written + "|" + Contents(other) + "|" + Contents(file);
        other.Release_And_Close();
        return what == "first and more|first|first";
    });
    Check("a writer on the file commits when it is released", [&](std::string& what) {
        auto writer = file.Append();
        Write_All(writer, "+x");
        // Read while the writer is still open: the file must show "first" until the release. From
        // then on it holds the 7 bytes "first+x", which later checks count on.
        const std::string during = Contents(file);
        writer.Release_And_Close();
        what = during + "|" + Contents(file);
        return what == "first|first+x";
    });
    Check("a seekable reader starts where it is put", [&](std::string& what) {
        auto reader = file.Open_Seekable_Reader();
        // Positions count from 0, so 5 skips the five letters of "first" and leaves "+x".
        reader.Seek(5);
        what = Read_All(reader);
        reader.Release_And_Close();
        return what == "+x";
    });
    Check("a version of a deleted file is not committed", [&](std::string& what) {
        Writable_File doomed = root.Create_File("doomed");
        Version late = doomed.New_Version();
        // The file goes between making the version and committing it. The commit must fail, and it
        // must not bring the entry back.
        root.Delete_File("doomed");
        what = Failure([&] { late.Commit(); });
        late.Release_And_Close();
        doomed.Close();
        return what == "Files.Transactional_Writable_File.Commit" && root.Find_Entry("doomed") == 0;
    });
    Check("a big file goes through whole", [&](std::string& what) {
        std::string big(100'000, '\0');
        // The letters repeat every 23 bytes. That shares no factor with a power of two, so
        // neighbouring pieces of such a size differ, and swapping them would show.
        for (std::size_t i = 0; i < big.size(); ++i)
            big[i] = static_cast<char>('a' + i % 23);
        Writable_File large = root.Create_File("large");
        Commit_Text(large, big);
        const std::string back = Contents(large);
        what = std::to_string(back.size());
        large.Close();
        return back == big;
    });
    // The bytes would split into lines, yet the kind decides: both line clients are refused. The
    // reading one fails in Line_Count, the editing one in Open.
    Check("a file of another kind is a plain file, without lines", [&](std::string& what) {
        Writable_File plain = root.Create_File_Of_Kind("plain", Plain_Kind);
        Commit_Text(plain, "one\ntwo\n");
        I::Text::Lines::Client::Lines_Client as_lines(plain.File_Cap());
        Version version = plain.New_Version();
        I::Text::Transactional_Lines::Client::Transactional_Lines_Client as_edit(
            version.Get_Interface());
        what = Contents(plain) + "|" + Failure([&] { as_lines.Line_Count(); }) + "|" +
               Failure([&] { as_edit.Delete_Line(1); });
        version.Release_And_Close();
        plain.Close();
        return what == "one\ntwo\n|Text.Lines.Line_Count|Text.Transactional_Lines.Open";
    });
    Check("versions beyond the bound go, the least recently used first", [&](std::string& what) {
        // A client that ends without releasing its versions cannot make the server keep them.
        std::deque<Version> versions;
        // Two more than the bound, so the first version made is certain to be pushed out while the
        // last one is still there.
        for (std::size_t i = 0; i < Scenario::Max_Transients + 2; ++i) {
            const Version made = file.New_Version();
            versions.emplace_back(made.Get_Interface());
        }
        // The oldest version is refused at Open. The newest answers 7, the size of "first+x" that
        // it was made from.
        what = Failure([&] { versions.front().Size(); }) + " " +
               std::to_string(versions.back().Size());
        for (Version& version : versions)
            version.Close();
        return what == "Files.Transactional_Writable_File.Open 7";
    });
    Check("files beyond the bound get new caps when they are asked for again",
          [&](std::string& what) {
              Writable_Directory many = root.Create_Directory("many");
              Writable_File first = many.Create_File("f0");
              // Starts at 1 because f0 is made above, which gives Max_Node_Objects + 8 files in
              // all.
              for (std::size_t i = 1; i < Scenario::Max_Node_Objects + 8; ++i)
                  many.Create_File("f" + std::to_string(i)).Close();
              // The cap for f0 no longer works, but the entry is still there: asking for entry 1
              // again gives a new client that reads size 0, and the count still covers all the
              // files.
              what = Failure([&] { first.Size(); });
              Writable_File again = many.Get_Writable_File(1);
              what += " " + std::to_string(again.Size()) + " " + std::to_string(many.Entry_Count());
              first.Close();
              again.Close();
              many.Close();
              return what ==
                     "Files.Writable_File.Open 0 " + std::to_string(Scenario::Max_Node_Objects + 8);
          });
    file.Close();
}

// Text lines ------------------------------------------------------------------------------------

void Lines(Cap writable_cap) {
    Kinded_Writable root(writable_cap);
    using Lines_Client = I::Text::Lines::Client::Lines_Client;

    struct Case {
        const char* Text;
        std::vector<std::string> Lines;
    };
    // Together these fix the line rules. A line feed ends a line, and a carriage return just
    // before it belongs to the line end. Text after the last line feed is a line, but a final line
    // feed starts no extra empty one. A carriage return on its own is part of the line, and empty
    // text has no lines.
    const std::vector<Case> cases = {
        {"", {}},
        {"one\ntwo\r\n\nfour", {"one", "two", "", "four"}},
        {"one\ntwo\r\n\nfour\n", {"one", "two", "", "four"}},
        {"a\rb\n", {"a\rb"}},
    };
    int number = 0;
    for (const Case& c : cases) {
        // The number is raised while the check's name is built, before the lambda runs. The lambda
        // captures it by reference and so sees the same value: the first file is "text1".
        Check("lines of text " + std::to_string(++number), [&](std::string& what) {
            const std::string name = "text" + std::to_string(number);
            Writable_File file = root.Create_File(name);
            // For the empty text nothing is committed, so that case reads a file just as it was
            // made.
            if (*c.Text != '\0')
                Commit_Text(file, c.Text);
            file.Close();
            auto read = root.Get_Ordinary_File(root.Find_Entry(name));
            Lines_Client lines(read.Get_Interface());
            std::vector<std::string> got;
            for (std::int32_t i = 1; i <= lines.Line_Count(); ++i)
                got.push_back(lines.Get_Line(i));
            what = Joined(got);
            const bool beyond =
                Failure([&] { lines.Get_Line(lines.Line_Count() + 1); }) == "Text.Lines.Get_Line";
            lines.Close();
            // The vectors are compared directly, because Joined drops a leading empty line. The
            // joined form is just for the report.
            return got == c.Lines && beyond;
        });
    }

    Writable_File poem = root.Create_File("poem");
    // The three lines differ in their ends: a line feed, a carriage return with a line feed, and
    // nothing at all.
    Commit_Text(poem, "one\ntwo\r\nthree");
    Version version = poem.New_Version();
    I::Text::Transactional_Lines::Client::Transactional_Lines_Client edit;
    // The line client works on the version's cap, so its edits go into that version and not into
    // the file.
    edit.Initialize(version.Transactional_Writable_File_Cap());
    Check("a version's lines are edited with their own line ends", [&](std::string& what) {
        // The line numbers follow the edits made so far. Replacing 2 gives one, TWO, three;
        // inserting at 1 gives zero, one, TWO, three; inserting at 5, one past the last, appends
        // four; deleting 4 removes three. The bytes are 5 + 4 + 5 + 5 = 19, the third line being
        // longer by the carriage return it kept.
        edit.Replace_Line(2, "TWO");
        edit.Insert_Line(1, "zero");
        edit.Insert_Line(5, "four");
        edit.Delete_Line(4);
        std::vector<std::string> got;
        for (std::int32_t i = 1; i <= edit.Line_Count(); ++i)
            got.push_back(edit.Get_Line(i));
        what = Joined(got) + " " + std::to_string(edit.Size());
        return what == "zero,one,TWO,four 19";
    });
    Check("the file keeps its lines until the commit", [&](std::string& what) {
        Lines_Client lines(poem.File_Cap());
        // Before the commit the file has 3 lines and the second is "two", hence "3two". The same
        // client then reads the new lines after the commit without being opened again.
        const std::string before = std::to_string(lines.Line_Count()) + lines.Get_Line(2);
        edit.Commit();
        std::vector<std::string> after;
        for (std::int32_t i = 1; i <= lines.Line_Count(); ++i)
            after.push_back(lines.Get_Line(i));
        what = before + " " + Joined(after);
        return what == "3two zero,one,TWO,four" && Contents(poem) == "zero\none\nTWO\r\nfour\n";
    });
    struct Refusal {
        const char* What;
        std::function<void()> Call;
        const char* Message;
    };
    // The version has 4 lines at this point and is still editable after its commit. An insert at 5
    // would append, so 6 is the first place refused, and 5 is the first line that cannot be
    // deleted.
    const std::vector<Refusal> refusals = {
        {"an insert two past the end", [&] { edit.Insert_Line(6, "x"); },
         "Text.Transactional_Lines.Insert_Line"},
        {"a delete of a missing line", [&] { edit.Delete_Line(5); },
         "Text.Transactional_Lines.Delete_Line"},
        {"a replace with a line feed", [&] { edit.Replace_Line(1, "a\nb"); },
         "Text.Transactional_Lines.Replace_Line"},
    };
    for (const Refusal& r : refusals)
        Check(std::string("refused: ") + r.What, [&](std::string& what) {
            what = Failure(r.Call);
            // The count must still be 4 after each refusal, so an edit that fails may not leave a
            // line added or removed.
            return what == r.Message && edit.Line_Count() == 4;
        });
    Check("a committed file's lines are not edited", [&](std::string& what) {
        // The file's own view has no edits: a Transactional_Lines client cannot open on it.
        I::Text::Transactional_Lines::Client::Transactional_Lines_Client wrong(
            poem.Get_Interface());
        what = Failure([&] { wrong.Delete_Line(1); });
        return what == "Text.Transactional_Lines.Open" && Contents(poem).starts_with("zero");
    });
    // Released this late because edit works on this version throughout the checks above.
    version.Release_And_Close();
    poem.Close();
}

// Record files ----------------------------------------------------------------------------------

Core::File_Info Row_Of(const std::string& name, std::uint64_t size) {
    Core::File_Info info;
    info.Name = name;
    info.Kind = Core::File_Kind::ORDINARY_FILE;
    info.Size = size;
    info.Created = 1;
    info.Modified = 2;
    return info;
}

void Records(Cap writable_cap) {
    Kinded_Writable root(writable_cap);
    using Sequence = I::Records::Sequence::Client::Sequence_Client;
    using Value_Kind = I::Records::Sequence::Value_Kind;

    // This scenario does not make "listing": the folder must already hold it, with the rows alpha,
    // beta and gamma that the checks below expect.
    const std::int32_t listing = root.Find_Entry("listing");
    auto file = root.Get_Ordinary_File(listing);
    Sequence rows(file.Get_Interface());
    Check("a record file found in the folder is a record sequence", [&](std::string& what) {
        what = std::to_string(root.Entry_Kind(listing));
        return root.Entry_Kind(listing) == Record_Sequence_Kind &&
               rows.Type_Id() == Core::Record_Type_Id;
    });
    Check("the fields are those of the list's table", [&](std::string& what) {
        // This also settles the field numbers used further down: 1 is the name, 2 the kind and 3
        // the size.
        std::vector<std::string> names;
        for (std::int32_t i = 1; i <= rows.Field_Count(); ++i)
            names.push_back(rows.Field_Name(i));
        what = Joined(names);
        return what == "name,kind,size,created,modified" &&
               rows.Field_Kind(1) == Value_Kind::String_Value &&
               rows.Field_Kind(2) == Value_Kind::Enumeration_Value &&
               rows.Field_Kind(3) == Value_Kind::Unsigned_Value;
    });
    Check("rows are read one by one", [&](std::string& what) {
        std::vector<std::string> got;
        for (std::int32_t row = 1; row <= rows.Row_Count(); ++row)
            got.push_back(rows.Get_String(row, 1) + "/" + rows.Get_Enumeration(row, 2) + "/" +
                          std::to_string(rows.Get_Unsigned(row, 3)));
        what = Joined(got);
        return what == "alpha/ordinary_file/10,beta/directory/0,gamma/ordinary_file/300";
    });
    Check("a row's bytes come whole, or cut to the buffer", [&](std::string& what) {
        // The first buffer has room to spare for a whole row, the second is too short for one. The
        // count returned must be the bytes placed: the full encoded size for the first and 8 for
        // the second.
        std::vector<std::uint8_t> whole(256), cut(8);
        const std::uint64_t placed = rows.Read_Row(1, whole);
        const std::uint64_t cut_placed = rows.Read_Row(1, cut);
        // The rest of the buffer is not part of the row, so it is cut off before the bytes are
        // decoded.
        whole.resize(placed);
        const Core::File_Info info = Core::From_Bytes(whole);
        what = std::to_string(placed) + " " + std::to_string(cut_placed) + " " + info.Name;
        return placed == Core::Encoded_Size(Row_Of("alpha", 10)) && cut_placed == 8 &&
               info.Name == "alpha" && info.Size == 10;
    });
    struct Refusal {
        const char* What;
        std::function<void()> Call;
        const char* Message;
    };
    // The list has 3 rows and 5 fields at this point, so 4 and 6 are the first numbers out of
    // range. Field 1 is a string, which makes the unsigned read one of the wrong kind.
    const std::vector<Refusal> refusals = {
        {"a row past the last", [&] { rows.Get_String(4, 1); }, "Records.Sequence.Get_String"},
        {"a field past the last", [&] { rows.Field_Name(6); }, "Records.Sequence.Field_Name"},
        {"a string read as a number", [&] { rows.Get_Unsigned(1, 1); },
         "Records.Sequence.Get_Unsigned"},
    };
    for (const Refusal& r : refusals)
        Check(std::string("refused: ") + r.What, [&](std::string& what) {
            what = Failure(r.Call);
            return what == r.Message;
        });

    Check("a version's rows are appended, set and deleted, then committed", [&](std::string& what) {
        Writable_File writable = root.Get_Writable_File(listing);
        Version version = writable.New_Version();
        I::Records::Sequence_Version::Client::Sequence_Version_Client edit;
        edit.Initialize(version.Transactional_Writable_File_Cap());
        const auto delta = Core::To_Bytes(Row_Of("delta", 4));
        const auto epsilon = Core::To_Bytes(Row_Of("epsilon", 5));
        // The edits apply in turn to alpha, beta, gamma. The append adds delta as row 4, the set
        // turns row 2 into epsilon, and the delete of row 1 takes alpha away, leaving epsilon,
        // gamma, delta.
        edit.Append_Row(delta);
        edit.Set_Row(2, epsilon);
        edit.Delete_Row(1);
        // The refused append sits between good edits and the commit, so it also shows that a
        // refusal neither spoils the version nor adds a row to it.
        const std::string garbage = Failure([&] {
            const std::array<std::uint8_t, 8> bad = {8, 0, 0, 9, 1, 2, 3, 4};
            edit.Append_Row(bad);
        });
        // Counted on the file before the commit. One row added and one deleted give 3 again, so it
        // is the names below, not the count, that show the commit arrived.
        const std::int32_t during = rows.Row_Count();
        edit.Commit();
        version.Release_And_Close();
        writable.Close();
        std::vector<std::string> got;
        for (std::int32_t row = 1; row <= rows.Row_Count(); ++row)
            got.push_back(rows.Get_String(row, 1));
        what = Joined(got) + " " + std::to_string(during) + " " + garbage;
        return what == "epsilon,gamma,delta 3 Records.Sequence_Version.Append_Row";
    });
    // Without a list there is no field table to check a row against, so even a well-formed row is
    // refused. The type id and the row count read as 0 instead of failing.
    Check("an empty record file holds no list yet", [&](std::string& what) {
        Writable_File fresh = root.Create_File_Of_Kind("fresh", Record_Sequence_Kind);
        Sequence empty(fresh.File_Cap());
        Version version = fresh.New_Version();
        I::Records::Sequence_Version::Client::Sequence_Version_Client edit;
        edit.Initialize(version.Transactional_Writable_File_Cap());
        what = Failure([&] { edit.Append_Row(Core::To_Bytes(Row_Of("x", 1))); });
        const bool ok = empty.Type_Id() == 0 && empty.Row_Count() == 0 &&
                        what == "Records.Sequence_Version.Append_Row";
        version.Release_And_Close();
        return ok;
    });
}

// A host folder ---------------------------------------------------------------------------------

void Escape(Cap writable_cap, Cap names_cap) {
    Kinded_Writable root(writable_cap);
    Check("links, and what is not a file or a directory, are no entries", [&](std::string& what) {
        what = Joined(Names(root));
        // The links are there in the folder, but they are neither listed nor found by name. The
        // refusals below show that their names still count as taken.
        return what == "inner,plain" && root.Find_Entry(Scenario::Link_Out) == 0 &&
               root.Find_Entry(Scenario::Link_Up) == 0;
    });
    struct Refusal {
        const char* What;
        std::function<void()> Call;
        const char* Message;
    };
    // Links are tried as the target of a create, a rename and a delete, and as a directory on the
    // way. The names with ".." must fail as names, whatever lies beside the folder.
    const std::vector<Refusal> refusals = {
        {"a file made over a link", [&] { root.Create_File(Scenario::Link_Out).Close(); },
         "Files.Kinded_Writable_Directory.Create_File"},
        {"a directory made over a link", [&] { root.Create_Directory(Scenario::Link_Up).Close(); },
         "Files.Kinded_Writable_Directory.Create_Directory"},
        {"a rename onto a link", [&] { root.Rename("plain", Scenario::Link_Out); },
         "Files.Kinded_Writable_Directory.Rename"},
        {"a rename out of the folder", [&] { root.Rename("plain", "../plain"); },
         "Files.Kinded_Writable_Directory.Rename"},
        {"a rename of a link", [&] { root.Rename(Scenario::Link_Out, "mine"); },
         "Files.Kinded_Writable_Directory.Rename"},
        {"a delete of a link", [&] { root.Delete_File(Scenario::Link_Out); },
         "Files.Kinded_Writable_Directory.Delete_File"},
        {"a climb with ..", [&] { root.Find_Entry("../secret"); },
         "Files.Kinded_Writable_Directory.Find_Entry"},
        {"a named directory through a link",
         [&] {
             // The client is made inside the call, so a failure in making it would be caught by
             // Failure too.
             F::Directory_Names::Client::Directory_Names_Client names(names_cap);
             names.Get_Directory(Scenario::Link_Out).Close();
         },
         "Files.Directory_Names.Get_Directory"},
    };
    for (const Refusal& r : refusals)
        Check(std::string("refused: ") + r.What, [&](std::string& what) {
            what = Failure(r.Call);
            return what == r.Message;
        });
    Check("the folder's own entries are served", [&](std::string& what) {
        Writable_File plain = root.Get_Writable_File(root.Find_Entry("plain"));
        // The old bytes are read before the commit and compared after it, so the check covers both
        // a read and a write of a file the folder already held.
        what = Contents(plain);
        Commit_Text(plain, "changed");
        const bool ok = what == "plain bytes" && Contents(plain) == "changed";
        plain.Close();
        Writable_Directory inner = root.Get_Writable_Directory(root.Find_Entry("inner"));
        inner.Create_File("made").Close();
        return ok && Joined(Names(inner)) == "made";
    });
}

// A commit killed halfway -----------------------------------------------------------------------

std::string Pattern(char letter, std::size_t size) {
    return std::string(size, letter);
}

// Commits A and B in turn until the server stops answering.
void Commit_Loop(Cap writable_cap, std::size_t size) {
    Kinded_Writable root(writable_cap);
    // Declared outside the try block so that the count is still there for the report. It goes up
    // only after a commit has returned, so the one cut short is not counted.
    std::int32_t commits = 0;
    try {
        const std::int32_t big = root.Find_Entry(Scenario::Big_File);
        Writable_File file = root.Get_Writable_File(big);
        // The loop has no end of its own: it leaves through the exception raised when the server
        // stops answering. That is the expected outcome, so the result is reported as passed. Even
        // rounds write B and odd rounds A, so two commits in a row never write the same bytes.
        for (;; ++commits)
            Commit_Text(file, Pattern(commits % 2 == 0 ? 'B' : 'A', size));
    } catch (const std::exception&) {
    }
    Result("commits before the server ended: " + std::to_string(commits), true);
}

// The size must be the one given to Commit_Loop, since the text is compared with a full run of A
// or of B. A shortened file or a mix of both letters matches neither. The listing must hold the
// big file alone, so a leftover of the interrupted commit that showed up as an entry would fail
// the check as well.
void After_Restart(Cap writable_cap, std::size_t size) {
    Kinded_Writable root(writable_cap);
    Check("after the crash the file is whole: the old bytes or the new", [&](std::string& what) {
        what = Joined(Names(root));
        auto file = root.Get_Ordinary_File(root.Find_Entry(Scenario::Big_File));
        const std::string text = Contents(file);
        const bool whole = text == Pattern('A', size) || text == Pattern('B', size);
        what += " " + std::to_string(text.size());
        return what == std::string(Scenario::Big_File) + " " + std::to_string(size) && whole;
    });
}

// What a host folder holds and takes ----------------------------------------------------------

void Host_Names(Cap writable_cap) {
    Kinded_Writable root(writable_cap);
    // These files are in the folder before the scenario starts. They have to be listed and keep
    // their bytes like any others, despite their leading dot and their prefix.
    const std::vector<std::pair<std::string, std::string>> users = {
        {".vorn-files-1-1", "first"}, {".vorn-files-notes", "second"}};
    // Used twice, within the first check and as the whole of the last one, to see that the writes
    // in between left these files alone.
    const auto users_there = [&](std::string& what) {
        bool ok = true;
        for (const auto& [name, text] : users) {
            const std::int32_t entry = root.Find_Entry(name);
            if (entry == 0) {
                what += " " + name + " is missing";
                ok = false;
                // Goes on to the next name, so the report covers both files even when one is
                // missing.
                continue;
            }
            auto file = root.Get_Ordinary_File(entry);
            const std::string read = Contents(file);
            what += " " + read;
            ok = ok && read == text;
        }
        return ok;
    };
    Check("a user's files are listed, whatever their names", [&](std::string& what) {
        what = Joined(Names(root));
        // The comparison has to come first, because users_there appends to what.
        return what == ".vorn-files-1-1,.vorn-files-notes" && users_there(what);
    });
    // The lengths run up to 255, the longest accepted. The text of each file is its own length, so
    // bytes that ended up under another of these names would show.
    for (const std::size_t length : {250u, 253u, 254u, 255u}) {
        Check("a name of " + std::to_string(length) + " bytes", [&](std::string& what) {
            const std::string name(length, 'n');
            Writable_File file = root.Create_File(name);
            Commit_Text(file, std::to_string(length));
            what = Contents(file);
            file.Close();
            return what == std::to_string(length) && root.Find_Entry(name) != 0;
        });
    }
    Check("refused: a name of 256 bytes", [&](std::string& what) {
        what = Failure([&] { root.Create_File(std::string(256, 'n')).Close(); });
        // The count of 6 is the two files that were there plus the four made above; the refused
        // name must not have added one.
        return what == "Files.Kinded_Writable_Directory.Create_File" && root.Entry_Count() == 6;
    });
    Check("the user's files are still there", users_there);
}

void Refused_Writes(Cap writable_cap) {
    Kinded_Writable root(writable_cap);
    // The scenario counts on a write of this size being refused and on one of four bytes going
    // through.
    const std::string too_big(100'000, 'x');
    Check("a new file whose first write is refused is gone", [&](std::string& what) {
        Writable_File file = root.Create_File("large");
        // The refusal must come from the commit, as the expected text says, and not from the
        // writes into the version. The entry made just before must then be gone again.
        what = Failure([&] { Commit_Text(file, too_big); });
        file.Close();
        return what == "Files.Transactional_Writable_File.Commit" && root.Find_Entry("large") == 0;
    });
    Check("an old file whose write is refused keeps its bytes", [&](std::string& what) {
        // "kept" is in the folder beforehand with the text "old bytes". Unlike the new file above,
        // it stays after the refused commit, with those bytes.
        Writable_File file = root.Get_Writable_File(root.Find_Entry("kept"));
        what = Failure([&] { Commit_Text(file, too_big); });
        what += " " + Contents(file);
        file.Close();
        return what == "Files.Transactional_Writable_File.Commit old bytes";
    });
    Check("a new file whose write fits is there", [&](std::string& what) {
        // A write that fits must still succeed after two refusals, so they may not leave the
        // server stuck.
        Writable_File file = root.Create_File("small");
        Commit_Text(file, "fits");
        what = Contents(file);
        file.Close();
        return what == "fits" && root.Find_Entry("small") != 0;
    });
}

} // namespace

int main() {
    const auto call = Vorn::Testing::Standin_Probe::Receive_Launch_Call();
    std::vector<Cap> caps = call.Caps;
    const std::vector<Word>& words = call.Words;
    // Tree takes five caps by position, so the vector is filled up with default ones when the
    // launcher sent fewer. This is why the caps are copied out of the constant call.
    caps.resize(std::max<std::size_t>(caps.size(), 5));
    const Word scenario = words.empty() ? 0 : words[0];
    // Only Commit_Loop and After_Restart use the size; the other scenarios are launched without
    // needing a second word.
    const std::size_t size = words.size() > 1 ? words[1] : 0;
    switch (scenario) {
    case Scenario::Tree:
        Tree(caps[0], caps[1], caps[2], caps[3], caps[4]);
        break;
    case Scenario::Versions:
        Versions(caps[0]);
        break;
    case Scenario::Lines:
        Lines(caps[0]);
        break;
    case Scenario::Records:
        Records(caps[0]);
        break;
    case Scenario::Escape:
        Escape(caps[0], caps[3]);
        break;
    case Scenario::Commit_Loop:
        Commit_Loop(caps[0], size);
        break;
    case Scenario::After_Restart:
        After_Restart(caps[0], size);
        break;
    case Scenario::Host_Names:
        Host_Names(caps[0]);
        break;
    case Scenario::Refused_Writes:
        Refused_Writes(caps[0]);
        break;
    default:
        // An unknown scenario is reported as a failed check with its number, so a wrong launch
        // cannot pass for a run without failures.
        Result("a scenario", false, std::to_string(scenario));
    }

    // Reached from every case, the unknown scenario included. It is given the launch call, which
    // it needs for answering the launcher.
    Vorn::Testing::Standin_Probe::Finish(call);
}
