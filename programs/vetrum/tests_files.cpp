// The file tests. Each starts a file server of its own (one new, empty writable file) in the
// program's own bank and stops at the first failed check with its reason.
#include "programs/vetrum/tests_files.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

#include "library/interfaces/files/file_client.hpp"
#include "library/interfaces/files/transactional_writable_file_client.hpp"
#include "library/interfaces/files/writable_file_client.hpp"
#include "library/interfaces/objects.hpp"
#include "library/interfaces/streams/releasable_reader_client.hpp"
#include "library/interfaces/streams/releasable_writer_client.hpp"
#include "library/interfaces/streams/seekable_reader_client.hpp"
#include "library/kernel/system_calls.hpp"
#include "library/runtime/streams.hpp"
#include "library/runtime/text_io.hpp"
#include "programs/vetrum/tests_output.hpp"
#include "programs/vetrum/tests_registry.hpp"

namespace Vorn::Tests::Files {

namespace {

namespace SC = System_Calls;
namespace FI = Interfaces::Files;
namespace Streams_I = Interfaces::Streams;
using Interfaces::Objects::Invocation_Error;

using File_Client = FI::File::Client::File_Client;
using Writable_File = FI::Writable_File::Client::Writable_File_Client;
using Version = FI::Transactional_Writable_File::Client::Transactional_Writable_File_Client;
using Reader = Streams_I::Releasable_Reader::Client::Releasable_Reader_Client;
using Writer = Streams_I::Releasable_Writer::Client::Releasable_Writer_Client;
using Seekable = Streams_I::Seekable_Reader::Client::Seekable_Reader_Client;

constexpr std::size_t Block_Size = 4096;
constexpr std::size_t Pattern_Blocks = 20;

// Three pages in the zero-initialised data that nothing ever writes: they have never been
// touched when they are sent.
alignas(4096) std::array<std::uint8_t, 3 * 4096> Untouched;

bool Fail(std::string_view reason) {
    Output::Put(": ");
    Output::Put(reason);
    return false;
}

Cap Reader_Cap(FI::File::File_Object& file) {
    return file.Open_Reader().Get_Interface();
}

// Whether a new reader's one read of up to 16 bytes gives exactly the text.
bool Holds(FI::File::File_Object& file, std::string_view text) {
    Closing<Reader> reader(Reader_Cap(file));
    const std::string got = Read_Some(reader, 16);
    reader.Release_And_Close();
    return got == text;
}

// One raw call of the writer's Write with a part of the untouched pages (from 1) as its buffer;
// true when the reply carries no error.
bool Send_Raw(std::size_t first, std::size_t last, Writer& writer, bool writable) {
    Invocation::Invocation_Record record;
    SC::Initialize_Send(record, writer.Write_Method_Cap());
    SC::Send_Buffer(record, static_cast<Invocation::Word>(last - first + 1), &Untouched[first - 1],
                    writable);
    SC::Invoke_Capability(record);
    return !Invocation::Failed(record);
}

bool Version_Refused(Writable_File_Object& file) {
    try {
        Closing<Version> version(file.New_Version().Get_Interface());
        version.Release();
        return false;
    } catch (const Invocation_Error&) {
        return true;
    }
}

// Byte P of the large file is (P + 7 * (P div 4096)) mod 256.
std::uint8_t Pattern_At(std::size_t position) {
    return static_cast<std::uint8_t>((position + 7 * (position / Block_Size)) % 256);
}

void Write_Pattern(Writable_File_Object& file, std::size_t first_block, bool rewrite) {
    Closing<Writer> writer(Open_Writer(file, rewrite));
    std::vector<std::uint8_t> block(Block_Size);
    for (std::size_t b = first_block; b < first_block + Pattern_Blocks; ++b) {
        for (std::size_t i = 0; i < Block_Size; ++i)
            block[i] = Pattern_At(b * Block_Size + i);
        writer.Write(block);
    }
    writer.Release_And_Close();
}

bool Holds_Pattern(Writable_File& file, std::size_t size) {
    if (static_cast<std::size_t>(file.Size()) != size)
        return false;
    Closing<Reader> reader(Reader_Cap(file));
    std::vector<std::uint8_t> piece(Block_Size);
    std::size_t position = 0;
    for (;;) {
        const std::uint64_t count = std::min<std::uint64_t>(reader.Read(piece), piece.size());
        if (count == 0)
            break;
        for (std::size_t i = 0; i < count; ++i, ++position)
            if (position >= size || piece[i] != Pattern_At(position))
                return false;
    }
    reader.Release_And_Close();
    return position == size;
}

// The run time's stream forms: a 32-bit integer as its four bytes, low byte first; a string
// with its bounds as the first and last index, then its characters.
void Write_Integer(Vorn::Streams::Root_Stream& stream, std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    const std::array<std::uint8_t, 4> bytes{
        static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
        static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24)};
    stream.Write(bytes);
}

std::int32_t Read_Integer(Vorn::Streams::Root_Stream& stream) {
    std::array<std::uint8_t, 4> bytes{};
    if (stream.Read(bytes) < bytes.size())
        throw Text_IO::End_Error("the stream ended inside an integer");
    return static_cast<std::int32_t>(std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 |
                                     std::uint32_t{bytes[2]} << 16 | std::uint32_t{bytes[3]} << 24);
}

void Write_String(Vorn::Streams::Root_Stream& stream, std::string_view text) {
    Write_Integer(stream, 1);
    Write_Integer(stream, static_cast<std::int32_t>(text.size()));
    stream.Write(Bytes_Of(text));
}

// The characters of a string whose bounds were read already.
std::string Read_Characters(Vorn::Streams::Root_Stream& stream, std::size_t length) {
    std::string text(length, '\0');
    std::span<std::uint8_t> room(reinterpret_cast<std::uint8_t*>(text.data()), text.size());
    if (stream.Read(room) < length)
        throw Text_IO::End_Error("the stream ended inside a string");
    return text;
}

} // namespace

Held_Cap::~Held_Cap() {
    if (cap_ != 0)
        SC::Delete_Cap(cap_);
}

std::span<const std::uint8_t> Bytes_Of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

Cap Append_Writer(Writable_File_Object& file) {
    return file.Append().Get_Interface();
}

Cap Open_Writer(Writable_File_Object& file, bool rewrite) {
    return rewrite ? file.Rewrite().Get_Interface() : file.Append().Get_Interface();
}

void Append_String(Writable_File_Object& file, std::span<const std::uint8_t> text) {
    Closing<Writer> writer(Append_Writer(file));
    writer.Write(text);
    writer.Release_And_Close();
}

void Append_String(Writable_File_Object& file, std::string_view text) {
    Append_String(file, Bytes_Of(text));
}

void Rewrite_String(Writable_File_Object& file, std::span<const std::uint8_t> text) {
    Closing<Writer> writer(Open_Writer(file, true));
    writer.Write(text);
    writer.Release_And_Close();
}

void Rewrite_String(Writable_File_Object& file, std::string_view text) {
    Rewrite_String(file, Bytes_Of(text));
}

std::string Read_Some(Streams_I::Reader::Reader_Object& reader, std::size_t size) {
    std::vector<std::uint8_t> piece(size);
    const std::uint64_t count = std::min<std::uint64_t>(reader.Read(piece), size);
    return std::string(reinterpret_cast<const char*>(piece.data()),
                       static_cast<std::size_t>(count));
}

bool File_Test() {
    Output::Put("File test");
    Closing<Writable_File> f(Registry::Start_File_Server(0));
    if (f.Get_Interface() == 0)
        return Fail("no file server");

    {
        Closing<Writer> writer(Append_Writer(f));
        writer.Write(Bytes_Of("hello"));
        writer.Release_And_Close();
    }
    if (f.Size() != 5)
        return Fail("wrong size after write");

    Closing<Reader> r1(Reader_Cap(f));
    if (Read_Some(r1, 16) != "hello")
        return Fail("wrong contents");
    if (!Read_Some(r1, 16).empty())
        return Fail("read past the end");

    // Each reader keeps its own position.
    Closing<Reader> r2(Reader_Cap(f));
    Read_Some(r2, 2);
    r1.Release_And_Close();
    r1.Initialize(Reader_Cap(f));
    if (Read_Some(r1, 16) != "hello")
        return Fail("a reader moved another's position");
    if (Read_Some(r2, 16) != "llo")
        return Fail("a reader lost its position");

    Closing<Seekable> s(f.Open_Seekable_Reader().Get_Interface());
    s.Seek(3);
    if (Read_Some(s, 16) != "lo")
        return Fail("wrong contents after a seek");
    s.Seek(4);

    {
        Closing<Writer> writer(Open_Writer(f, true));
        if (f.Size() != 0)
            return Fail("wrong size after rewrite");
        writer.Write(Bytes_Of("hello"));
        writer.Release_And_Close();
    }
    // S stood past the end of the emptied file: it reads from the new start.
    if (Read_Some(s, 16) != "hello")
        return Fail("a reader past the end did not move back");
    s.Release_And_Close();

    Closing<File_Client> g(View_Of(f.Get_Interface(), &Writable_File::File_Cap));
    r1.Release_And_Close();
    r1.Initialize(Reader_Cap(g));
    if (Read_Some(r1, 16) != "hello" || g.Size() != 5)
        return Fail("wrong contents through read-only client");

    r1.Release_And_Close();
    r2.Release();
    try {
        Read_Some(r2, 16);
        return Fail("a released reader can still be read");
    } catch (const Invocation_Error&) {
    }

    for (int i = 0; i < 20; ++i) {
        Closing<Reader> reader(Reader_Cap(f));
        if (reader.Get_Interface() == 0)
            return Fail("no reader after releases");
        reader.Release_And_Close();
    }

    for (int round = 0; round < 2; ++round) {
        std::array<Closing<Reader>, 20> readers;
        for (Closing<Reader>& reader : readers)
            reader.Initialize(Reader_Cap(f));
        for (Closing<Reader>& reader : readers)
            if (Read_Some(reader, 16) != "hello")
                return Fail("wrong contents with many readers");
        for (Closing<Reader>& reader : readers)
            reader.Release_And_Close();
    }

    Closing<Version> v(f.New_Version().Get_Interface());
    {
        const std::int32_t version_size = v.Size();
        if (version_size != f.Size())
            return Fail("a version is not a copy of its file");
    }

    Append_String(v, "hello");
    if (f.Size() != 5 || v.Size() != 10)
        return Fail("writing a version changed its file");

    if (!Version_Refused(f))
        return Fail("a file has two versions");
    if (!Version_Refused(v))
        return Fail("a version has a version");

    v.Commit();
    if (f.Size() != 10)
        return Fail("a committed version is not the file");

    // A version stays usable after a commit.
    Append_String(v, "hello");
    v.Commit();
    if (f.Size() != 15 || v.Size() != 15)
        return Fail("a second commit is not the file");

    Rewrite_String(v, "hello");
    v.Rollback();
    if (v.Size() != 15 || f.Size() != 15)
        return Fail("a rollback is not the file");

    Rewrite_String(v, "hello");
    v.Release();
    if (f.Size() != 15)
        return Fail("a released version changed its file");

    try {
        Append_String(v, "hello");
        return Fail("a released version can still be written");
    } catch (const Invocation_Error&) {
    }

    {
        Closing<Version> v2(f.New_Version().Get_Interface());
        if (v2.Size() != 15)
            return Fail("a second version is not a copy");
        v2.Release();
    }

    Write_Pattern(f, 0, true);
    if (!Holds_Pattern(f, Pattern_Blocks * Block_Size))
        return Fail("a file did not grow past 64 KiB");

    {
        Closing<Version> v3(f.New_Version().Get_Interface());
        Write_Pattern(v3, Pattern_Blocks, false);
        if (f.Size() != 81920 || v3.Size() != 163840)
            return Fail("a version did not grow past its file");
        v3.Commit();
        v3.Release();
    }
    if (!Holds_Pattern(f, 2 * Pattern_Blocks * Block_Size))
        return Fail("a large version was not committed");

    Rewrite_String(f, "hello");
    if (!Holds(f, "hello") || f.Size() != 5)
        return Fail("a file that grew was not rewritten");
    return true;
}

bool Writer_Test() {
    Output::Put("Writer test");
    Closing<Writable_File> f(Registry::Start_File_Server(0));
    if (f.Get_Interface() == 0)
        return Fail("no file server");

    // Every write of an append writer goes to the current end of the file.
    Closing<Writer> w1(Append_Writer(f));
    Closing<Writer> w2(Append_Writer(f));
    w1.Write(Bytes_Of("he"));
    w2.Write(Bytes_Of("ll"));
    w1.Write(Bytes_Of("o"));
    if (!Holds(f, "hello"))
        return Fail("two writers did not write at the end");

    Closing<Writer> w3(Open_Writer(f, true));
    if (f.Size() != 0)
        return Fail("a rewrite did not empty the file");

    w3.Write(Bytes_Of("he"));
    w2.Write(Bytes_Of("llo"));
    if (!Holds(f, "hello"))
        return Fail("wrong contents after a rewrite");

    w1.Release();
    try {
        w1.Write(Bytes_Of("hello"));
        return Fail("a released writer can still write");
    } catch (const Invocation_Error&) {
    }

    w2.Write(Bytes_Of("hello"));
    if (f.Size() != 10)
        return Fail("releasing a writer stopped another");
    w2.Release_And_Close();
    w3.Release_And_Close();

    {
        Closing<Version> v(f.New_Version().Get_Interface());
        Closing<Writer> w4(Append_Writer(v));
        w4.Write(Bytes_Of("hello"));
        v.Commit();
        w4.Write(Bytes_Of("hello"));
        v.Release();
        try {
            w4.Write(Bytes_Of("hello"));
            return Fail("a version's writer outlived it");
        } catch (const Invocation_Error&) {
        }
    }

    // The write after the commit was dropped by the release.
    if (f.Size() != 15)
        return Fail("wrong size after a version's writes");

    for (int i = 0; i < 20; ++i) {
        Closing<Writer> writer(Append_Writer(f));
        if (writer.Get_Interface() == 0)
            return Fail("no writer after releases");
        writer.Release_And_Close();
    }
    return true;
}

bool Untouched_Buffer_Test() {
    Output::Put("Untouched buffer test");
    Closing<Writable_File> f(Registry::Start_File_Server(0));
    if (f.Get_Interface() == 0)
        return Fail("no file server");

    {
        Closing<Writer> w(Append_Writer(f));
        // Evaluated one after the other: both must go through.
        const bool read_only = Send_Raw(1, 8192, w, false);
        if (!read_only || !Send_Raw(8193, Untouched.size(), w, true))
            return Fail("the write failed");
        w.Release_And_Close();
    }

    if (static_cast<std::size_t>(f.Size()) != Untouched.size())
        return Fail("wrong size");

    Closing<Reader> reader(Reader_Cap(f));
    std::size_t total = 0;
    for (;;) {
        const std::string piece = Read_Some(reader, 256);
        if (piece.empty())
            break;
        if (std::any_of(piece.begin(), piece.end(), [](char c) { return c != '\0'; }))
            return Fail("the server read something else");
        total += piece.size();
    }
    if (total != Untouched.size())
        return Fail("read back the wrong length");
    reader.Release_And_Close();
    return true;
}

bool Cap_Stream_Test() {
    Output::Put("Cap stream test");
    Closing<Writable_File> f(Registry::Start_File_Server(0));
    if (f.Get_Interface() == 0)
        return Fail("no file server");

    const std::string long_text(5000, 'x');
    {
        Closing<Writer> w(Append_Writer(f));
        Vorn::Streams::Writer_Stream<Writer> stream(w);
        Write_Integer(stream, 42);
        Write_String(stream, long_text);
        w.Release_And_Close();
    }

    if (f.Size() != 5012)
        return Fail("wrong size after writing");

    Closing<Reader> r(Reader_Cap(f));
    Vorn::Streams::Reader_Stream<Reader> stream(r);
    if (Read_Integer(stream) != 42)
        return Fail("read the wrong integer");
    const std::int32_t first = Read_Integer(stream);
    const std::int32_t last = Read_Integer(stream);
    const std::int64_t length = std::int64_t{last} - first + 1;
    if (length != static_cast<std::int64_t>(long_text.size()) ||
        Read_Characters(stream, long_text.size()) != long_text)
        return Fail("read the wrong string");

    try {
        Read_Integer(stream);
        return Fail("read past the end");
    } catch (const Text_IO::End_Error&) {
    }
    r.Release_And_Close();
    return true;
}

} // namespace Vorn::Tests::Files
