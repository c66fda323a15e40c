// The probe of the file server's tests: a Vorn program that drives "file" and "records" through
// the generated clients, as the self tests and the holders do. Its launch call's word 0 names
// the scenario (file_probe_scenarios.hpp); it answers with the number of failed checks as word 0
// and a report of one line per check: "name: ok" or "name: FAIL what".
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "library/interfaces/core/file_client.hpp"
#include "library/interfaces/files/file_client.hpp"
#include "library/interfaces/files/transactional_writable_file_client.hpp"
#include "library/interfaces/files/writable_file_client.hpp"
#include "library/interfaces/objects.hpp"
#include "library/interfaces/processes/replaceable_client.hpp"
#include "library/interfaces/records/sequence_client.hpp"
#include "library/interfaces/records/sequence_version_client.hpp"
#include "library/interfaces/records/writable_sequence_client.hpp"
#include "library/interfaces/streams/releasable_reader_client.hpp"
#include "library/interfaces/streams/releasable_writer_client.hpp"
#include "library/interfaces/streams/seekable_reader_client.hpp"
#include "library/interfaces/text/transactional_lines_client.hpp"
#include "library/interfaces/text/writable_lines_client.hpp"
#include "library/kernel/invocation.hpp"
#include "library/kernel/system_calls.hpp"
#include "library/lists/core_files.hpp"
#include "library/lists/lists_format.hpp"
#include "library/records/records.hpp"
#include "library/records/records_direct.hpp"
#include "platform/servers/file/tests/file_probe_scenarios.hpp"
#include "platform/servers/replacer/hand_over.hpp"
#include "testing/standins/standin_probe.hpp"

namespace {

namespace SC = Vorn::System_Calls;
namespace I = Vorn::Interfaces;
namespace Scenario = Vorn::File_Server::Probe_Scenarios;
namespace Core = Vorn::Interfaces::Core::Files;
using namespace Vorn::Testing::Standin_Probe;

using Writable_File_Object = I::Files::Writable_File::Writable_File_Object;
using Writable_File = I::Files::Writable_File::Client::Writable_File_Client;
using Version = I::Files::Transactional_Writable_File::Client::Transactional_Writable_File_Client;
using Reader = I::Streams::Releasable_Reader::Client::Releasable_Reader_Client;
using Writer = I::Streams::Releasable_Writer::Client::Releasable_Writer_Client;
using Seekable = I::Streams::Seekable_Reader::Client::Seekable_Reader_Client;
using File_Client = I::Files::File::Client::File_Client;

// The view borrows the text's storage, so the text must live until the call that uses it returns.
std::span<const std::uint8_t> Bytes_Of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// One read of up to size bytes.
template <typename R> std::string Read_Some(R& reader, std::size_t size) {
    // The count the reader gives is cut to the size of the buffer, so that a count larger than
    // asked for cannot make the string run past the piece.
    std::vector<std::uint8_t> piece(size);
    const std::uint64_t count = reader.Read(piece);
    return std::string(reinterpret_cast<const char*>(piece.data()),
                       static_cast<std::size_t>(std::min<std::uint64_t>(count, size)));
}

// Reads until a read gives nothing.
template <typename R> std::string Read_All(R& reader, std::size_t piece = 4096) {
    // Only an empty read ends the loop. A short read is taken as it is and followed by another, so
    // the result does not depend on how the server cuts its answers.
    std::string text;
    for (;;) {
        const std::string got = Read_Some(reader, piece);
        if (got.empty())
            return text;
        text += got;
    }
}

// The parameter is the common object type, so the scenarios pass files, versions and line clients
// alike; a refusal is then named after the interface of the client that was passed.
void Append_String(Writable_File_Object& file, std::string_view text) {
    Writer writer = file.Append();
    writer.Write(Bytes_Of(text));
    writer.Release_And_Close();
}

// The file is emptied by the Rewrite call itself, not by the first write, as a step of Text_File
// checks.
void Rewrite_String(Writable_File_Object& file, std::string_view text) {
    Writer writer = file.Rewrite();
    writer.Write(Bytes_Of(text));
    writer.Release_And_Close();
}

// What one new reader reads in one read of up to 16 bytes.
template <typename F> std::string Holds(F& file) {
    // A new reader starts at the first byte. Contents longer than 16 bytes show only their
    // beginning, so steps that use this also compare sizes or keep the text short.
    Reader reader = file.Open_Reader();
    const std::string text = Read_Some(reader, 16);
    reader.Release_And_Close();
    return text;
}

// Unlike Holds this reads to the end, so it also shows bytes that should not be there after the
// expected ones.
template <typename F> std::string Contents(F& file) {
    Reader reader = file.Open_Reader();
    const std::string text = Read_All(reader);
    reader.Release_And_Close();
    return text;
}

// True when the call throws Invocation_Error. A version that is granted after all is released at
// once, so that it does not stay open and disturb the steps that follow.
bool Version_Refused(Writable_File_Object& file) {
    try {
        Version version = file.New_Version();
        version.Release();
        version.Close();
        return false;
    } catch (const I::Objects::Invocation_Error&) {
        return true;
    }
}

// The block pattern of the large-file steps: byte P is (P + 7 * (P div 4096)) mod 256.
std::uint8_t Pattern_At(std::size_t position) {
    // 4096 is a multiple of 256, so position alone would make all blocks equal. The added 7 per
    // block tells them apart: byte 0 is 0, byte 4096 is 7, byte 8192 is 14. A block that is lost,
    // repeated or misplaced therefore shows.
    return static_cast<std::uint8_t>((position + 7 * (position / 4096)) % 256);
}

// Writes 20 blocks, 81920 bytes, one block a write. The pattern depends on the position in the
// file, so first_block must be 0 for a rewrite, and the file's size divided by 4096 for an append.
void Write_Pattern(Writable_File_Object& file, std::size_t first_block, bool rewrite) {
    Writer writer = rewrite ? file.Rewrite() : file.Append();
    std::vector<std::uint8_t> block(4096);
    for (std::size_t b = first_block; b < first_block + 20; ++b) {
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = Pattern_At(b * 4096 + i);
        writer.Write(block);
    }
    writer.Release_And_Close();
}

bool Holds_Pattern(Writable_File& file, std::size_t size, std::string& what) {
    // The size is asked first, so that a wrong length is reported as a size and not as a wrong
    // byte.
    if (static_cast<std::size_t>(file.Size()) != size) {
        what = "size " + std::to_string(file.Size());
        return false;
    }
    Reader reader = file.Open_Reader();
    std::vector<std::uint8_t> piece(4096);
    std::size_t position = 0;
    for (;;) {
        const std::uint64_t count = reader.Read(piece);
        if (count == 0)
            break;
        // position runs on over all reads while i starts again in each piece. The test against
        // size comes first, so bytes beyond the expected end fail even when they fit the pattern.
        for (std::size_t i = 0; i < count; ++i, ++position)
            if (position >= size || piece[i] != Pattern_At(position)) {
                what = "wrong at " + std::to_string(position);
                reader.Release_And_Close();
                return false;
            }
    }
    reader.Release_And_Close();
    // Running out of bytes early leaves the loop without a mismatch; the comparison of position
    // with size catches that.
    what = "read " + std::to_string(position);
    return position == size;
}

// A step of a self test: its check, named by the reason the test gives when it fails.
struct Step {
    // The text states what is wrong when the step fails, so a reason reads as the opposite of what
    // its body checks.
    const char* Reason;
    std::function<bool(std::string&)> Body;
};

// The steps run in the order of the list, and the bodies capture the scenario's clients by
// reference. Most steps rely on what earlier ones left behind, so they cannot be moved or run
// alone.
void Run_Steps(const std::vector<Step>& steps) {
    for (const Step& step : steps)
        Check(step.Reason, step.Body);
}

// The file test -------------------------------------------------------------------------------

void Text_File(Cap file_cap) {
    // The file must be empty at the start, since the first step expects five bytes after one
    // append. The clients below are declared outside the steps because objects opened in one step
    // are used and released in later ones.
    Writable_File f(file_cap);
    Reader r1, r2;
    Seekable s;
    Version v;
    Run_Steps({
        {"wrong size after write",
         [&](std::string& what) {
             Append_String(f, "hello");
             what = std::to_string(f.Size());
             return f.Size() == 5;
         }},
        {"wrong contents, read past the end",
         [&](std::string& what) {
             // The interface of the reader just opened is put into r1, which stays open for the
             // next step. The second read starts at the end and must give nothing rather than
             // fail.
             r1.Initialize(f.Open_Reader().Get_Interface());
             what = Read_Some(r1, 16);
             const std::string more = Read_Some(r1, 16);
             return what == "hello" && more.empty();
         }},
        {"a reader moved another's position, a reader lost its position",
         [&](std::string& what) {
             // r2 stops after "he". r1 is then replaced by a new reader that reads from the start,
             // and r2 must still go on with "llo": each reader has a position of its own.
             r2.Initialize(f.Open_Reader().Get_Interface());
             const std::string he = Read_Some(r2, 2);
             r1.Release_And_Close();
             r1.Initialize(f.Open_Reader().Get_Interface());
             const std::string again = Read_Some(r1, 16);
             const std::string rest = Read_Some(r2, 16);
             what = he + "|" + again + "|" + rest;
             return what == "he|hello|llo";
         }},
        {"wrong contents after a seek",
         [&](std::string& what) {
             s.Initialize(f.Open_Seekable_Reader().Get_Interface());
             // Positions count from 0, so 3 gives the last two bytes of "hello". The second seek
             // leaves s at 4 on purpose: the next two steps shrink the file under it and look at
             // where it went.
             s.Seek(3);
             what = Read_Some(s, 16);
             s.Seek(4);
             return what == "lo";
         }},
        {"wrong size after rewrite",
         [&](std::string& what) {
             // The size is taken between opening the writer and its first write, which shows that
             // Rewrite empties the file at once. Writing "hello" again restores what the later
             // steps expect.
             Writer w = f.Rewrite();
             what = std::to_string(f.Size());
             const bool empty = f.Size() == 0;
             w.Write(Bytes_Of("hello"));
             w.Release_And_Close();
             return empty;
         }},
        {"a reader past the end did not move back",
         [&](std::string& what) {
             // s stood at 4 when the file was emptied. Had it kept that place it would now read
             // "o"; the whole word shows that it was moved back to the new end, which was 0.
             what = Read_Some(s, 16);
             s.Release_And_Close();
             return what == "hello";
         }},
        {"wrong contents through read-only client",
         [&](std::string& what) {
             // The same file is opened through its File cap, with a client for the reading
             // interface, and must give the same bytes and size.
             File_Client g(f.File_Cap());
             r1.Release_And_Close();
             r1.Initialize(g.Open_Reader().Get_Interface());
             what = Read_Some(r1, 16) + " " + std::to_string(g.Size());
             return what == "hello 5";
         }},
        {"a released reader can still be read",
         [&](std::string& what) {
             // r2 is released but not yet closed, so the read is tried through a client that still
             // has its interface. Close comes only after the refusal was seen.
             r1.Release_And_Close();
             r2.Release();
             what = Failure([&] { Read_Some(r2, 16); });
             r2.Close();
             return what == "Streams.Releasable_Reader.Read";
         }},
        {"no reader after releases",
         [&](std::string& what) {
             // One reader is opened and released at a time. A server that did not give back a
             // released reader's place would run out here if it had fewer than 20.
             for (int i = 0; i < 20; ++i) {
                 Reader r = f.Open_Reader();
                 if (r.Get_Interface() == 0) {
                     what = "none at " + std::to_string(i);
                     return false;
                 }
                 r.Release_And_Close();
             }
             return true;
         }},
        {"wrong contents with many readers",
         [&](std::string& what) {
             // Twenty readers are open at the same time, and the second round needs the places of
             // the first again. The step passes when nothing was put into what.
             for (int round = 0; round < 2; ++round) {
                 std::vector<Reader> readers(20);
                 for (Reader& r : readers)
                     r.Initialize(f.Open_Reader().Get_Interface());
                 for (Reader& r : readers)
                     if (Read_Some(r, 16) != "hello")
                         what = "a reader read something else";
                 for (Reader& r : readers)
                     r.Release_And_Close();
             }
             return what.empty();
         }},
        {"a version is not a copy of its file",
         [&](std::string& what) {
             // v stays open over the following steps until the one that releases it, so the file
             // has its one version all that time.
             v.Initialize(f.New_Version().Get_Interface());
             what = std::to_string(v.Size());
             return v.Size() == 5;
         }},
        {"writing a version changed its file",
         [&](std::string& what) {
             // The file keeps its 5 bytes while the version has 10, the copy and the appended
             // word.
             Append_String(v, "hello");
             what = std::to_string(f.Size()) + " " + std::to_string(v.Size());
             return what == "5 10";
         }},
        {"a file has two versions, a version has a version",
         [&](std::string&) { return Version_Refused(f) && Version_Refused(v); }},
        {"a committed version is not the file",
         [&](std::string& what) {
             // Commit does not end the version: the next step appends to v again and commits a
             // second time.
             v.Commit();
             what = std::to_string(f.Size());
             return f.Size() == 10;
         }},
        {"a second commit is not the file",
         [&](std::string& what) {
             // The version goes on from the committed 10 bytes, so both sizes must be 15 after the
             // second commit.
             Append_String(v, "hello");
             v.Commit();
             what = std::to_string(f.Size()) + " " + std::to_string(v.Size());
             return what == "15 15";
         }},
        {"a rollback is not the file",
         [&](std::string& what) {
             // The rewrite leaves 5 bytes in the version only; the rollback must bring it back to
             // the file's 15.
             Rewrite_String(v, "hello");
             v.Rollback();
             what = std::to_string(f.Size()) + " " + std::to_string(v.Size());
             return what == "15 15";
         }},
        {"a released version changed its file",
         [&](std::string& what) {
             // Five uncommitted bytes are in the version when it is released, and the file must
             // not take them.
             Rewrite_String(v, "hello");
             v.Release();
             what = std::to_string(f.Size());
             return f.Size() == 15;
         }},
        {"a released version can still be written",
         [&](std::string& what) {
             // v is released but not closed, so the append is tried on a version that has ended.
             // The refusal carries the version's interface name, although Append_String knows it
             // only as a writable file.
             what = Failure([&] { Append_String(v, "hello"); });
             v.Close();
             return what == "Files.Transactional_Writable_File.Append";
         }},
        {"a second version is not a copy",
         [&](std::string& what) {
             // This also shows that the release above made room for a new version, since a file
             // has only one at a time.
             Version v2 = f.New_Version();
             what = std::to_string(v2.Size());
             v2.Release_And_Close();
             return what == "15";
         }},
        {"a file did not grow past 64 KiB",
         [&](std::string& what) {
             // Twenty blocks of 4096 bytes are 81920, which is over 65536, so the file has to grow
             // beyond 64 KiB in the course of one writer's writes.
             Write_Pattern(f, 0, true);
             return Holds_Pattern(f, 81920, what);
         }},
        {"a version did not grow past its file, a large version was not committed",
         [&](std::string& what) {
             // The version starts with the file's 20 blocks and gets blocks 20 to 39, so the
             // pattern runs on without a break up to 163840 bytes.
             Version v3 = f.New_Version();
             Write_Pattern(v3, 20, false);
             // Taken before the commit: at this moment only the version may have grown.
             const bool apart = f.Size() == 81920 && v3.Size() == 163840;
             v3.Commit();
             v3.Release_And_Close();
             return apart && Holds_Pattern(f, 163840, what);
         }},
        {"a file that grew was not rewritten",
         [&](std::string& what) {
             // Goes from 163840 bytes back to five. Holds alone would show bytes left after the
             // word, and the size rules out any further on.
             Rewrite_String(f, "hello");
             what = Holds(f) + " " + std::to_string(f.Size());
             return what == "hello 5";
         }},
    });
}

// The writer test -----------------------------------------------------------------------------

void Writers(Cap file_cap) {
    // The file must be empty at the start. w1 to w4 live outside the steps, because writers left
    // open by one step are what the next one examines.
    Writable_File f(file_cap);
    Writer w1, w2, w3, w4;
    Run_Steps({
        {"two writers did not write at the end",
         [&](std::string& what) {
             // Both writers are open before either writes. Each write goes to the end the file has
             // at that moment, so "he", "ll" and "o" join up; a writer with a fixed place of its
             // own would overwrite the other's bytes.
             w1.Initialize(f.Append().Get_Interface());
             w2.Initialize(f.Append().Get_Interface());
             w1.Write(Bytes_Of("he"));
             w2.Write(Bytes_Of("ll"));
             w1.Write(Bytes_Of("o"));
             what = Holds(f);
             return what == "hello";
         }},
        {"a rewrite did not empty the file, wrong contents after a rewrite",
         [&](std::string& what) {
             // w1 and w2 stay open across the rewrite. w2 then writes after the new "he", not
             // where the old end was, which gives "hello" again.
             w3.Initialize(f.Rewrite().Get_Interface());
             const bool empty = f.Size() == 0;
             w3.Write(Bytes_Of("he"));
             w2.Write(Bytes_Of("llo"));
             what = Holds(f);
             return empty && what == "hello";
         }},
        {"a released writer can still write, releasing a writer stopped another",
         [&](std::string& what) {
             // Only w1 is released, and its write must be refused without adding bytes. The five
             // bytes of w2 bring the file from 5 to 10.
             w1.Release();
             what = Failure([&] { w1.Write(Bytes_Of("hello")); });
             w1.Close();
             w2.Write(Bytes_Of("hello"));
             what += " " + std::to_string(f.Size());
             w2.Release_And_Close();
             w3.Release_And_Close();
             return what == "Streams.Releasable_Writer.Write 10";
         }},
        {"a version's writer outlived it, wrong size after a version's writes",
         [&](std::string& what) {
             // The version starts with 10 bytes and the first write makes it 15, which the commit
             // puts into the file. The second write shows that w4 outlives a commit, but its bytes
             // go with the release. The file therefore ends at 15, and w4 is refused once its
             // version is gone.
             Version v = f.New_Version();
             w4.Initialize(v.Append().Get_Interface());
             w4.Write(Bytes_Of("hello"));
             v.Commit();
             w4.Write(Bytes_Of("hello"));
             v.Release();
             what = Failure([&] { w4.Write(Bytes_Of("hello")); });
             w4.Close();
             v.Close();
             what += " " + std::to_string(f.Size());
             return what == "Streams.Releasable_Writer.Write 15";
         }},
        {"no writer after releases",
         [&](std::string& what) {
             // As with the readers, each writer is released before the next is opened, so its
             // place must be free again.
             for (int i = 0; i < 20; ++i) {
                 Writer w = f.Append();
                 if (w.Get_Interface() == 0) {
                     what = "none at " + std::to_string(i);
                     return false;
                 }
                 w.Release_And_Close();
             }
             return true;
         }},
    });
}

// Buffers the probe never touched ---------------------------------------------------------------

alignas(4096) std::array<std::uint8_t, 12288> untouched;

// One raw Write of the untouched bytes first .. last (from 1), through the writer's method cap.
bool Send_Raw(std::size_t first, std::size_t last, Writer& writer, bool writable) {
    // The positions count from 1 and both ends are included: 1 to 8192 sends 8192 bytes from index
    // 0. The call is built by hand to send the array's own memory, without a copy that would touch
    // it, and to choose the writable flag of the buffer.
    Vorn::Invocation::Invocation_Record record;
    SC::Initialize_Send(record, writer.Write_Method_Cap());
    SC::Send_Buffer(record, static_cast<Word>(last - first + 1), &untouched[first - 1], writable);
    SC::Invoke_Capability(record);
    return !Vorn::Invocation::Failed(record);
}

void Untouched(Cap file_cap) {
    Writable_File f(file_cap);
    Run_Steps({
        {"the write failed",
         [&](std::string&) {
             // The first write covers two pages and is sent as not writable, the second covers the
             // third page and is sent as writable. The && leaves out the second when the first
             // fails.
             Writer w = f.Append();
             const bool ok = Send_Raw(1, 8192, w, false) && Send_Raw(8193, 12288, w, true);
             w.Release_And_Close();
             return ok;
         }},
        {"wrong size",
         [&](std::string& what) {
             // The three pages of 4096 bytes make 12288.
             what = std::to_string(f.Size());
             return f.Size() == 12288;
         }},
        {"the server read something else, read back the wrong length",
         [&](std::string& what) {
             // The array has static storage and nothing in the probe writes to it, so the server
             // must have read zeros from it. Pieces of 256 bytes keep each read well below a page.
             Reader r = f.Open_Reader();
             std::size_t total = 0;
             bool zero = true;
             for (;;) {
                 const std::string piece = Read_Some(r, 256);
                 if (piece.empty())
                     break;
                 total += piece.size();
                 zero =
                     zero && std::all_of(piece.begin(), piece.end(), [](char c) { return c == 0; });
             }
             r.Release_And_Close();
             what = std::to_string(total);
             return zero && total == 12288;
         }},
    });
}

// Lines -----------------------------------------------------------------------------------------

template <typename L> std::string Join_Lines(L& lines) {
    // Lines count from 1. The bar after every line makes empty lines visible: "two", an empty line
    // and "four" give "two||four|".
    std::string text;
    for (std::int32_t i = 1; i <= lines.Line_Count(); ++i)
        text += lines.Get_Line(i) + "|";
    return text;
}

void Lines(Cap file_cap) {
    // The file must be empty at the start. lines looks at the file itself and edit, once
    // initialized, at a version of it; the steps compare the two.
    I::Text::Writable_Lines::Client::Writable_Lines_Client lines(file_cap);
    I::Text::Transactional_Lines::Client::Transactional_Lines_Client edit;
    Run_Steps({
        {"an empty file has lines",
         [&](std::string& what) {
             // Bytes that are not there make no line: the count is 0 and not 1.
             what = std::to_string(lines.Line_Count());
             return lines.Line_Count() == 0;
         }},
        {"wrong lines",
         [&](std::string& what) {
             // A line feed ends a line with or without a carriage return before it, and neither
             // belongs to the line's text. The empty third line counts, and so does the last one,
             // which has no line feed.
             Append_String(lines, "one\ntwo\r\n\nfour");
             what = Join_Lines(lines);
             return what == "one|two||four|";
         }},
        {"line 5 is given",
         [&](std::string& what) {
             // The file has four lines, so 5 is the first number that must be refused.
             what = Failure([&] { lines.Get_Line(5); });
             return what == "Text.Writable_Lines.Get_Line";
         }},
        {"wrong lines after editing, wrong bytes after editing",
         [&](std::string& what) {
             Rewrite_String(lines, "one\ntwo\r\nthree");
             edit.Initialize(lines.New_Version().Transactional_Writable_File_Cap());
             edit.Replace_Line(2, "TWO");
             edit.Insert_Line(1, "zero");
             edit.Insert_Line(edit.Line_Count() + 1, "four");
             edit.Delete_Line(4);
             what = Join_Lines(edit) + " " + std::to_string(edit.Size());
             return what == "zero|one|TWO|four| 19";
         }},
        {"editing a version changed its file",
         [&](std::string& what) {
             // Nothing has been committed yet, so the file must still show the three lines it had
             // before the edits.
             what = Join_Lines(lines);
             return what == "one|two|three|";
         }},
        {"a line with a line feed was accepted",
         [&](std::string& what) {
             // A line feed inside the text would turn one line into two. The count of 4 shows that
             // the refused call left the version as it was.
             what = Failure([&] { edit.Replace_Line(1, "a\nb"); });
             return what == "Text.Transactional_Lines.Replace_Line" && edit.Line_Count() == 4;
         }},
        {"the file's own view has no line edits",
         [&](std::string& what) {
             // The edit client is put on the file's own interface instead of a version's. The
             // error is named after Open, not after Delete_Line: the client is refused before the
             // deletion is tried, and the file keeps its three lines.
             I::Text::Transactional_Lines::Client::Transactional_Lines_Client wrong(
                 lines.Get_Interface());
             what = Failure([&] { wrong.Delete_Line(1); });
             return what == "Text.Transactional_Lines.Open" &&
                    Join_Lines(lines) == "one|two|three|";
         }},
        {"a committed edit is the file's lines",
         [&](std::string& what) {
             // The file now has the edited lines and the same 19 bytes that the version had.
             edit.Commit();
             what = Join_Lines(lines) + " " + std::to_string(lines.Size());
             edit.Release_And_Close();
             return what == "zero|one|TWO|four| 19";
         }},
    });
}

// Times -----------------------------------------------------------------------------------------

void Times(Cap file_cap) {
    // The file must be new. created stays fixed for the whole scenario, while modified holds the
    // file's latest known time: a step that changes the file stores the new time for the steps
    // after it.
    Writable_File f(file_cap);
    Version v;
    std::uint64_t created = 0, modified = 0;
    Run_Steps({
        {"a new file has changed",
         [&](std::string& what) {
             // A file nothing was written to has one time for both, and it is not 0.
             created = f.Created();
             modified = f.Modified();
             what = std::to_string(created) + " " + std::to_string(modified);
             return created != 0 && created == modified;
         }},
        {"appending didn't change the file, appending changed Created",
         [&](std::string&) {
             Append_String(f, "hello");
             // The comparison is strict, so a change stamped with the same time as the one before
             // it fails the step.
             const bool ok = f.Modified() > modified && f.Created() == created;
             modified = f.Modified();
             return ok;
         }},
        {"rewriting didn't change the file",
         [&](std::string&) {
             // Writing the very same text still counts as a change.
             Rewrite_String(f, "hello");
             const bool ok = f.Modified() > modified;
             modified = f.Modified();
             return ok;
         }},
        {"a new version doesn't have the file's time",
         [&](std::string&) {
             v.Initialize(f.New_Version().Get_Interface());
             // The times come with the copy; making a version is not a change.
             return v.Created() == created && v.Modified() == modified;
         }},
        {"a write into a version didn't change it, a write into a version changed the file",
         [&](std::string&) {
             // Version and file have times of their own until a commit.
             Rewrite_String(v, "llo");
             return v.Modified() > modified && f.Modified() == modified;
         }},
        {"a commit didn't change the file, a commit changed Created",
         [&](std::string&) {
             // The commit moves the file's time on from the value stored two changes ago, and
             // Created stays that of the first step.
             v.Commit();
             const bool ok = f.Modified() > modified && f.Created() == created;
             modified = f.Modified();
             return ok;
         }},
        {"a rollback changed the file, a rolled back version doesn't have the file's time",
         [&](std::string&) {
             // The version takes back the file's times as well as its bytes. The file's time is
             // the one the commit gave it, which the step before stored.
             Append_String(v, "hello");
             v.Rollback();
             return f.Modified() == modified && v.Modified() == modified && v.Created() == created;
         }},
        {"a release changed the file",
         [&](std::string&) {
             // The file still holds "llo" from the committed rewrite; the word appended to the
             // version since then is dropped.
             Append_String(v, "hello");
             v.Release_And_Close();
             return f.Modified() == modified && Contents(f) == "llo";
         }},
    });
}

// Refusals --------------------------------------------------------------------------------------

void Refusals(Cap file_cap) {
    // The version stays open while the table of refusals runs: the two New_Version entries depend
    // on it, and the line edits are tried on it.
    Writable_File f(file_cap);
    Append_String(f, "kept");
    Version v = f.New_Version();
    // One call that must fail, with the text that its failure must give.
    struct Refusal {
        const char* What;
        std::function<void()> Call;
        const char* Message;
    };
    I::Text::Writable_Lines::Client::Writable_Lines_Client lines(file_cap);
    I::Text::Transactional_Lines::Client::Transactional_Lines_Client edit(
        v.Transactional_Writable_File_Cap());
    // "kept" is a single line, so 2 is past the last for reading and deleting. An insert at 2
    // would be allowed, as one past the last, and 3 is the first that is not. The calls must all
    // leave file and version unchanged, since later entries and the next check use the same ones.
    const std::vector<Refusal> refusals = {
        {"a second version", [&] { f.New_Version().Close(); }, "Files.Writable_File.New_Version"},
        {"a version of a version", [&] { v.New_Version().Close(); },
         "Files.Transactional_Writable_File.New_Version"},
        {"line 0", [&] { lines.Get_Line(0); }, "range"},
        {"a line past the last", [&] { lines.Get_Line(2); }, "Text.Writable_Lines.Get_Line"},
        {"an insert two past the end", [&] { edit.Insert_Line(3, "x"); },
         "Text.Transactional_Lines.Insert_Line"},
        {"a delete of a missing line", [&] { edit.Delete_Line(2); },
         "Text.Transactional_Lines.Delete_Line"},
        {"a line that ends with a carriage return", [&] { edit.Replace_Line(1, "x\r"); },
         "Text.Transactional_Lines.Replace_Line"},
    };
    for (const Refusal& r : refusals)
        Check(std::string("refused: ") + r.What, [&](std::string& what) {
            try {
                what = Failure(r.Call);
            } catch (const std::exception&) {
                what = "range";
            }
            return what == r.Message;
        });
    // Neither the file nor the version may have been changed by a refused call, and both must
    // still answer.
    Check("the server goes on after refusals", [&](std::string& what) {
        what = Contents(f) + " " + Contents(v);
        return what == "kept kept";
    });
    Check("refused: every call on a released version", [&](std::string& what) {
        // v is released but not closed, so the calls go to a version that has ended. edit was
        // opened on that same version and must be refused with it.
        v.Release();
        what = Failure([&] { v.Size(); }) + " " + Failure([&] { v.Commit(); }) + " " +
               Failure([&] { v.Rollback(); }) + " " + Failure([&] { edit.Line_Count(); });
        return what == "Files.Transactional_Writable_File.Size "
                       "Files.Transactional_Writable_File.Commit "
                       "Files.Transactional_Writable_File.Rollback "
                       "Text.Transactional_Lines.Line_Count";
    });
    Check("a version after a released one is the file's", [&](std::string& what) {
        // With v released the file accepts a new version, which starts from the file's bytes.
        Version again = f.New_Version();
        what = Contents(again);
        again.Release_And_Close();
        return what == "kept";
    });
}

// Record files ----------------------------------------------------------------------------------

Core::File_Info Info(std::string name, Core::File_Kind kind, std::uint64_t size) {
    // The last two fields, the created and modified times, are set to 0, so that a row always
    // encodes to the same bytes and can be compared with an expected listing.
    return {std::move(name), kind, size, 0, 0};
}

std::vector<std::uint8_t> Listing(const std::vector<Core::File_Info>& rows) {
    // A record file is a header, made from the record's type id and its field table, followed by
    // the encoded rows with nothing between them.
    std::vector<std::uint8_t> list =
        Vorn::Lists::Format::Header(Core::Record_Type_Id, Core::Field_Table());
    for (const Core::File_Info& row : rows) {
        const auto bytes = Core::To_Bytes(row);
        list.insert(list.end(), bytes.begin(), bytes.end());
    }
    return list;
}

void Records(Cap file_cap) {
    using Sequence = I::Records::Sequence::Client::Sequence_Client;
    using Value_Kind = I::Records::Sequence::Value_Kind;
    // Two clients look at one file: f at its bytes, rows at the records in them. What is written
    // through f or committed by a version must show in rows.
    Writable_File f(file_cap);
    Sequence rows(f.File_Cap());
    const Core::File_Info first = Info("first", Core::File_Kind::DIRECTORY, 0);
    const Core::File_Info second = Info("second", Core::File_Kind::ORDINARY_FILE, 1234);
    const Core::File_Info third = Info("third", Core::File_Kind::SPECIAL_FILE, 7);
    I::Records::Sequence_Version::Client::Sequence_Version_Client version;
    Run_Steps({
        {"an empty record file has rows",
         [&](std::string& what) {
             // An empty file is not an error for the record interface: it has the type id 0 and no
             // rows.
             what = std::to_string(rows.Type_Id()) + " " + std::to_string(rows.Row_Count());
             return what == "0 0";
         }},
        {"a row was added to an empty file",
         [&](std::string& what) {
             // An empty file has no header and so no record type that a row could be checked
             // against; the append must be refused in the version.
             version.Initialize(f.New_Version().Transactional_Writable_File_Cap());
             what = Failure([&] { version.Append_Row(Core::To_Bytes(first)); });
             version.Release_And_Close();
             return what == "Records.Sequence_Version.Append_Row" && rows.Row_Count() == 0;
         }},
        {"the file's record is wrong",
         [&](std::string& what) {
             // The header and two rows are written as plain bytes, and from then on the server
             // must answer for them as records.
             Writer w = f.Rewrite();
             w.Write(Listing({first, second}));
             w.Release_And_Close();
             // Fields count from 1. The record has five; the second is an enumeration and the
             // third an unsigned number, which the kinds below confirm.
             what = std::to_string(rows.Row_Count()) + " " + std::to_string(rows.Field_Count()) +
                    " " + rows.Field_Name(1) + " " + rows.Field_Name(3) + " " + rows.Field_Name(4) +
                    " " + rows.Field_Name(5);
             return rows.Type_Id() == Core::Record_Type_Id &&
                    what == "2 5 name size created modified" &&
                    rows.Field_Kind(2) == Value_Kind::Enumeration_Value &&
                    rows.Field_Kind(3) == Value_Kind::Unsigned_Value;
         }},
        {"a row's values are wrong",
         [&](std::string& what) {
             // The first argument is the row and the second the field, both from 1. An enumeration
             // is given by the name of its value, not by its number.
             what = rows.Get_String(1, 1) + " " + rows.Get_Enumeration(2, 2) + " " +
                    std::to_string(rows.Get_Unsigned(2, 3));
             return what == "first ordinary_file 1234";
         }},
        {"a string was read as a Boolean, a row that isn't there was read",
         [&](std::string& what) {
             // The first call asks for a kind the field does not have, the second for row 3 of 2.
             // Each is refused under its own method's name.
             what = Failure([&] { rows.Get_Boolean(1, 1); }) + " " +
                    Failure([&] { rows.Get_String(3, 1); });
             return what == "Records.Sequence.Get_Boolean Records.Sequence.Get_String";
         }},
        {"a row doesn't decode, a cut read gives its count",
         [&](std::string& what) {
             // The small buffer is there to be too short: Read_Row must then fill its 8 bytes and
             // give 8, the bytes placed and not the length of the row.
             std::vector<std::uint8_t> whole(256), cut(8);
             const std::uint64_t placed = rows.Read_Row(2, whole);
             const std::uint64_t cut_placed = rows.Read_Row(2, cut);
             // The buffer was larger than the row, so it is cut to the bytes placed before it is
             // decoded.
             whole.resize(placed);
             const Core::File_Info back = Core::From_Bytes(whole);
             what = back.Name + " " + std::to_string(cut_placed);
             return back.Name == "second" && back.Size == 1234 && cut_placed == 8;
         }},
        {"an appended row isn't in the version, a committed row isn't in the file",
         [&](std::string& what) {
             // version stays open after the commit and is used by the next two steps. The counts
             // are taken before the commit, when the third row may be in the version only.
             version.Initialize(f.New_Version().Transactional_Writable_File_Cap());
             version.Append_Row(Core::To_Bytes(third));
             const bool apart = version.Row_Count() == 3 && rows.Row_Count() == 2;
             version.Commit();
             what = std::to_string(rows.Row_Count()) + " " + rows.Get_String(3, 1);
             return apart && what == "3 third";
         }},
        {"a set or deleted row is wrong",
         [&](std::string& what) {
             // From first, second, third: row 1 becomes third and the old row 3 goes, which leaves
             // third, second.
             version.Set_Row(1, Core::To_Bytes(third));
             version.Delete_Row(3);
             version.Commit();
             what = std::to_string(rows.Row_Count()) + " " + rows.Get_String(1, 1) + " " +
                    rows.Get_String(2, 1);
             return what == "2 third second";
         }},
        {"a row that isn't one record was added",
         [&](std::string& what) {
             // Six bytes are only the beginning of an encoded record. The refusal must leave the
             // file's two rows alone.
             const auto row = Core::To_Bytes(first);
             what =
                 Failure([&] { version.Append_Row(std::span<const std::uint8_t>(row.data(), 6)); });
             version.Release_And_Close();
             return what == "Records.Sequence_Version.Append_Row" && rows.Row_Count() == 2;
         }},
        {"the bytes aren't the rows",
         [&](std::string& what) {
             // The file must equal, byte for byte, a listing written afresh from the two rows:
             // setting and deleting rows leaves no gaps or old bytes behind.
             const std::string bytes = Contents(f);
             const std::vector<std::uint8_t> expected = Listing({third, second});
             what = std::to_string(bytes.size());
             return bytes == std::string(expected.begin(), expected.end());
         }},
        {"text was read as records, the bytes of text weren't kept",
         [&](std::string& what) {
             // The server takes any bytes, so the text is kept with its size of 3. Row_Count is
             // refused, while Type_Id still answers, with a value that is neither 0 for an empty
             // file nor the id of the listing's record.
             Rewrite_String(f, "hi\n");
             what = Failure([&] { rows.Row_Count(); }) + " " + std::to_string(f.Size());
             return what == "Records.Sequence.Row_Count 3" && rows.Type_Id() != 0 &&
                    rows.Type_Id() != Core::Record_Type_Id;
         }},
    });
}

// The typed record files of the library over the server.
template <std::uint64_t Id> struct Listing_Traits {
    using Record_Type = Core::File_Info;
    // The id is the only thing that varies: Listings and Others have the same fields and encoding,
    // so a refusal between them can only come from the id.
    static constexpr std::uint64_t Record_Type_Id = Id;
    static constexpr std::string_view Name = "listing";
    static std::size_t Size(const Core::File_Info& info) { return Core::Encoded_Size(info); }
    static std::size_t Encode(const Core::File_Info& info, std::span<std::uint8_t> bytes,
                              std::size_t position) {
        return Core::Encode(info, bytes, position);
    }
    static void Decode(Vorn::Lists::Byte_View bytes, std::size_t position, Core::File_Info& info) {
        Core::Decode(bytes, position, info);
    }
    static Vorn::Lists::Bytes Field_Table() { return Core::Field_Table(); }
};
using Listings = Vorn::Records::Direct<Listing_Traits<Core::Record_Type_Id>>;
using Others = Vorn::Records::Direct<Listing_Traits<0x5CC8A3B0'E92C239Bu>>;

// The times are left out of the comparison; Info sets them to 0 in all the rows used here.
bool Same(const Core::File_Info& a, const Core::File_Info& b) {
    return a.Name == b.Name && a.Kind == b.Kind && a.Size == b.Size;
}

void Direct(Cap file_cap) {
    // The file must be empty at the start. file and version stay open across the steps, file on
    // the committed rows and version on the changes.
    I::Records::Writable_Sequence::Client::Writable_Sequence_Client f(file_cap);
    const Core::File_Info first = Info("first", Core::File_Kind::DIRECTORY, 0);
    const Core::File_Info second = Info("second", Core::File_Kind::ORDINARY_FILE, 1234);
    const Core::File_Info third = Info("third", Core::File_Kind::SPECIAL_FILE, 7);
    // The name alone is 300 bytes, so this row is longer than 256 bytes and far longer than the
    // others.
    const Core::File_Info longest = Info(std::string(300, 'x'), Core::File_Kind::ORDINARY_FILE, 99);
    Listings::File_Type file;
    Listings::Version_Type version;
    Run_Steps({
        {"an empty file has rows",
         [&](std::string&) {
             // An empty file has no type id to compare, and it must open as a file without rows.
             file.Open(f);
             return file.Row_Count() == 0;
         }},
        {"appended rows aren't in the version, rows are in the file before a commit",
         [&](std::string&) {
             // The version gives the empty file its first rows. file was opened before and must go
             // on showing none until the commit.
             version.Open_Version(f);
             version.Append_Row(first);
             version.Append_Row(longest);
             return version.Row_Count() == 2 && file.Row_Count() == 0;
         }},
        {"committed rows aren't in the file, a long row reads wrong",
         [&](std::string&) {
             // file is not opened again: it must see the committed rows through the client it
             // already has.
             version.Commit();
             return file.Row_Count() == 2 && Same(file.Row(1), first) && Same(file.Row(2), longest);
         }},
        {"a rollback kept a change",
         [&](std::string&) {
             // One row is changed and one deleted, and the version is read before the rollback to
             // show that the change had been made. Afterwards row 1 must be first again.
             version.Set_Row(1, second);
             version.Delete_Row(2);
             const bool apart = Same(version.Row(1), second) && file.Row_Count() == 2;
             version.Rollback();
             return apart && Same(version.Row(1), first);
         }},
        {"committed changes have the wrong rows",
         [&](std::string&) {
             // From first, longest: row 1 becomes third, row 2 goes, and second is added at the
             // end, which gives third, second.
             version.Set_Row(1, third);
             version.Delete_Row(2);
             version.Append_Row(second);
             version.Commit();
             // Closing the version also lets the file have another, which the next step tries to
             // open.
             version.Close();
             return file.Row_Count() == 2 && Same(file.Row(1), third) &&
                    Same(file.Row(2), second) && !version.Is_Open();
         }},
        {"a file of another record opened, a refused version changed the file",
         [&](std::string& what) {
             // what stays empty only when both openings are refused with Type_Error. Either one
             // that succeeds leaves its words there and fails the step.
             Others::File_Type wrong;
             Others::Version_Type wrong_version;
             try {
                 wrong.Open(f);
                 what = "opened";
             } catch (const Vorn::Records::Type_Error&) {
             }
             try {
                 wrong_version.Open_Version(f);
                 what += " version opened";
             } catch (const Vorn::Records::Type_Error&) {
             }
             // Both are closed even though their opening was refused, and the file must still have
             // its two rows.
             wrong.Close();
             wrong_version.Close();
             return what.empty() && file.Row_Count() == 2;
         }},
        {"bytes that aren't a list opened",
         [&](std::string& what) {
             // The file shares its cap with the client it was opened on, and deletes it when it
             // is closed: the text is opened through a client of its own.
             file.Close();
             I::Records::Writable_Sequence::Client::Writable_Sequence_Client text(file_cap);
             // The text is 21 bytes long. The size at the end shows that the refused opening did
             // not change the file.
             Rewrite_String(text, "not a list of records");
             try {
                 file.Open(text);
                 what = "opened";
             } catch (const Vorn::Records::Type_Error&) {
             }
             file.Close();
             return what.empty() && text.Size() == 21;
         }},
    });
}

// Hand-over -------------------------------------------------------------------------------------

// The work before a hand-over: what the hand-over must keep. The probe then ends; the objects
// stay with the server.
void Before(Cap file_cap) {
    // w1 is the only object released here. w2, the reader, the version and its writer are left
    // open, so that the hand-over has one of each kind to carry over.
    Writable_File f(file_cap);
    Check("the reader did not start", [&](std::string& what) {
        Writer w1 = f.Rewrite();
        Writer w2 = f.Append();
        Reader rd = f.Open_Reader();
        w1.Write(Bytes_Of("hello"));
        w1.Release_And_Close();
        // The reader is left in the middle, at position 2 of 5, so its position is part of what
        // the server has to save.
        what = Read_Some(rd, 2);
        Version v = f.New_Version();
        Writer w3 = v.Append();
        // The last two writers write nothing: the file must come out of the hand-over as exactly
        // "hello".
        return what == "he" && w2.Get_Interface() != 0 && w3.Get_Interface() != 0;
    });
}

// The file a new version or a restored server answers with: the old one's, version and all.
void After(Cap file_cap, const std::vector<Word>& words) {
    // Expects the file that Before left, with its version still open, and the file's times from
    // before the hand-over in the launch words.
    Writable_File f(file_cap);
    // Word 0 names the scenario, so the created time is in words 1 and 2 and the modified time in
    // 3 and 4, the low half first. A time whose words were not sent counts as 0.
    const auto word64 = [&](std::size_t i) {
        return i + 1 < words.size() ? words[i] | std::uint64_t{words[i + 1]} << 32 : 0;
    };
    // The times are compared first, because the append in the last step changes the modified time.
    // That append must also come after the check of the old bytes.
    Run_Steps({
        {"the file's times changed in the handover",
         [&](std::string&) { return f.Created() == word64(1) && f.Modified() == word64(3); }},
        {"the bytes are the old version's",
         [&](std::string& what) {
             what = Contents(f);
             return what == "hello" && f.Size() == 5;
         }},
        {"the version is still open", [&](std::string&) { return Version_Refused(f); }},
        {"the file is written after the handover",
         [&](std::string& what) {
             // The file has to accept changes again, with the new bytes after the old ones.
             Append_String(f, " world");
             what = Contents(f);
             return what == "hello world";
         }},
    });
}

void Hand_Over(Cap replacer, Cap control, Cap launcher) {
    // The replacement is launched by the function given here, which passes the control cap on to
    // the new program. The outcome tells whether the replacement was committed and, if not, why.
    const auto outcome =
        Vorn::Replacer_Hand_Over::Hand_Over(replacer, control, launcher, [&](Cap launch) {
            Vorn::Core::File_Client::Launch(launch, 0, 0, 0, control, 0);
        });
    Result("the replacement commits", outcome.Committed, outcome.Failure);
}

// The state a Replaceable gives, read through the generated clients.
alignas(4096) std::array<std::uint8_t, 256 * 1024> state_area;

// Answers the launch call itself instead of through Finish, because the reply carries the state's
// bytes and not a report of checks. It ends the process and never returns.
[[noreturn]] void State(Cap control_cap, Cap reply_cap) {
    I::Processes::Replaceable::Client::Replaceable_Client control(control_cap);
    std::size_t length = 0;
    Word ok = 1;
    try {
        Reader reader = control.State();
        for (;;) {
            // A read asks for at most 4096 bytes and never for more than the area has left. When
            // the area is full no read is made, and the count of 0 ends the loop.
            const std::size_t room = std::min<std::size_t>(4096, state_area.size() - length);
            const std::uint64_t count =
                room == 0 ? 0
                          : reader.Read(std::span<std::uint8_t>(state_area.data() + length, room));
            // A count over the room asked for is not added, so length never goes beyond the area
            // that the reply sends.
            if (count == 0 || count > room)
                break;
            length += count;
        }
        reader.Release_And_Close();
    } catch (const std::exception&) {
        // The reply is sent after a failure too, with the bytes read up to then, so the caller
        // gets an answer in either case.
        ok = 0;
    }
    Vorn::Invocation::Invocation_Record reply;
    SC::Initialize_Reply(reply, reply_cap);
    // The first word is 0 for success and 1 for a failure, the reverse of ok. The length follows,
    // and then the bytes themselves as a buffer that is not writable.
    SC::Send_Word(reply, ok == 1 ? 0 : 1);
    SC::Send_Word(reply, static_cast<Word>(length));
    SC::Send_Buffer(reply, static_cast<Word>(length), state_area.data(), false);
    SC::Invoke_Capability(reply);
    SC::exit(0);
}

} // namespace

int main() {
    const auto call = Receive_Launch_Call();
    std::vector<Cap> caps = call.Caps;
    // The scenarios take up to three caps by index without looking at how many came. Filling the
    // list up to five keeps those accesses inside it, and a missing cap is then a zero value.
    caps.resize(std::max<std::size_t>(caps.size(), 5));
    const std::vector<Word>& words = call.Words;
    // A call without words counts as scenario 0.
    const Word scenario = words.empty() ? 0 : words[0];
    switch (scenario) {
    case Scenario::Text_File:
        Text_File(caps[0]);
        break;
    case Scenario::Writers:
        Writers(caps[0]);
        break;
    case Scenario::Untouched:
        Untouched(caps[0]);
        break;
    case Scenario::Lines:
        Lines(caps[0]);
        break;
    case Scenario::Times:
        Times(caps[0]);
        break;
    case Scenario::Refusals:
        Refusals(caps[0]);
        break;
    case Scenario::Records:
        Records(caps[0]);
        break;
    case Scenario::Direct:
        Direct(caps[0]);
        break;
    case Scenario::Before:
        Before(caps[0]);
        break;
    case Scenario::After:
        After(caps[0], words);
        break;
    case Scenario::Hand_Over:
        Hand_Over(caps[0], caps[1], caps[2]);
        break;
    case Scenario::State:
        // State does not return, so this case needs no break and cannot run into the default.
        State(caps[0], call.Reply_Cap);
    default:
        // A scenario that is not known is reported as a failed check, so that a wrong number does
        // not look like a run without failures.
        Result("a scenario", false, std::to_string(scenario));
    }
    // Reached after every scenario but State, to answer the launch call with the results gathered
    // by the checks.
    Finish(call);
}
