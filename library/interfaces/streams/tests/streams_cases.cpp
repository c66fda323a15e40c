// The streams family's clients against the streams test server (streams_server.cpp).
#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "library/interfaces/streams/readable_client.hpp"
#include "library/interfaces/streams/reader_client.hpp"
#include "library/interfaces/streams/releasable_reader_client.hpp"
#include "library/interfaces/streams/releasable_writer_client.hpp"
#include "library/interfaces/streams/seekable_reader_client.hpp"
#include "library/interfaces/streams/stream_client.hpp"
#include "library/kernel/system_calls.hpp"
#include "testing/harness/test_client.hpp"

namespace {

namespace SC = Vorn::System_Calls;
namespace Streams = Vorn::Interfaces::Streams;
using Vorn::Invocation::Invocation_Record;
using Vorn::Invocation::Word;
using namespace Vorn::Testing::Harness;
using Streams::Readable::Client::Readable_Client;
using Streams::Reader::Client::Reader_Client;
using Streams::Releasable_Reader::Client::Releasable_Reader_Client;
using Streams::Releasable_Writer::Client::Releasable_Writer_Client;
using Streams::Seekable_Reader::Client::Seekable_Reader_Client;
using Streams::Stream::Client::Stream_Client;

constexpr int Pipe_Object = 0;
constexpr int Readable_Object = 1;
constexpr int Writer_Object = 2;
constexpr int Digits_Object = 3;
constexpr int Short_Reader_Object = 4;
constexpr int Wordless_Reader_Object = 5;
constexpr std::size_t Store_Size = 6000;

std::vector<std::uint8_t> Bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

std::uint8_t Store_Byte(std::size_t i) {
    return static_cast<std::uint8_t>((7 * i + 3) % 251);
}

// Reads to the end in calls of at most 4096 bytes, as the stream adapters do.
template <typename Client> std::vector<std::uint8_t> Read_All(Client& reader) {
    std::vector<std::uint8_t> all;
    std::array<std::uint8_t, 4096> piece{};
    for (;;) {
        const std::uint64_t count = reader.Read(piece);
        if (count == 0)
            return all;
        all.insert(all.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(count));
    }
}

} // namespace

VORN_CLIENT_CASE(stream_gives_back_the_bytes_written) {
    Stream_Client stream(Object_Cap(Pipe_Object));
    stream.Write(Bytes("hello"));
    std::vector<std::uint8_t> ten(10, 0xEE);
    VORN_CHECK_EQ(stream.Read(ten), 5u);
    VORN_CHECK(std::equal(ten.begin(), ten.begin() + 5, Bytes("hello").begin()));
    // What the server did not write comes back as the zeros of the offered buffer.
    VORN_CHECK_EQ(std::count(ten.begin() + 5, ten.end(), 0), 5);

    auto log = Take_Log();
    const auto opening = Calls_On(log, Streams::Stream::Stream_Interface);
    VORN_CHECK_ONE_CALL_SENT(opening, 0, 0, 2);
    const auto writes = Calls_On(log, Streams::Stream::Write_Endpoint);
    VORN_CHECK_EQ(writes.size(), 1u);
    if (writes.size() == 1) {
        VORN_CHECK_EQ(writes[0].Word_Count, 0);
        VORN_CHECK_EQ(writes[0].Buffer_Length, 5u);
        VORN_CHECK(!writes[0].Writable);
    }
    const auto reads = Calls_On(log, Streams::Stream::Read_Endpoint);
    VORN_CHECK_EQ(reads.size(), 1u);
    if (reads.size() == 1) {
        VORN_CHECK(reads[0].Writable);
        VORN_CHECK_EQ(reads[0].Buffer_Length, 10u);
    }

    // A full invoke buffer goes out; a longer array takes only what one call brings, and the
    // rest of it reads as zeros, never as what it held before.
    std::vector<std::uint8_t> page(4096);
    for (std::size_t i = 0; i < page.size(); ++i)
        page[i] = static_cast<std::uint8_t>(i);
    stream.Write(page);
    std::vector<std::uint8_t> big(5000, 0xEE);
    VORN_CHECK_EQ(stream.Read(big), 4096u);
    VORN_CHECK(std::equal(page.begin(), page.end(), big.begin()));
    VORN_CHECK_EQ(std::count(big.begin() + 4096, big.end(), 0), 904);

    // An empty array offers an empty buffer and gets the server's count, here 0.
    std::vector<std::uint8_t> none;
    VORN_CHECK_EQ(stream.Read(none), 0u);
    stream.Write(none);
    log = Take_Log();
    const auto empty_read = Calls_On(log, Streams::Stream::Read_Endpoint);
    VORN_CHECK_EQ(empty_read.size(), 2u);
    if (empty_read.size() == 2)
        VORN_CHECK_EQ(empty_read[1].Buffer_Length, 0u);
    const auto empty_write = Calls_On(log, Streams::Stream::Write_Endpoint);
    VORN_CHECK_EQ(empty_write.size(), 2u);
    if (empty_write.size() == 2) {
        VORN_CHECK(empty_write[1].Has_Buffer);
        VORN_CHECK_EQ(empty_write[1].Buffer_Length, 0u);
    }
    stream.Close();
}

VORN_CLIENT_CASE(write_past_the_invoke_buffer_is_refused_before_sending) {
    Stream_Client stream(Object_Cap(Pipe_Object));
    std::vector<std::uint8_t> too_long(4097, 1);
    VORN_CHECK_RAISES(stream.Write(too_long), Vorn::Range_Error);
    VORN_CHECK(Calls_On(Take_Log(), Streams::Stream::Write_Endpoint).empty());

    // The pipe holds 8192 bytes: a third full write is refused by the server, by name.
    std::vector<std::uint8_t> page(4096, 7);
    stream.Write(page);
    stream.Write(page);
    VORN_CHECK_INVOCATION_ERROR(stream.Write(page), "Streams.Stream.Write");
    VORN_CHECK_EQ(Read_All(stream).size(), 8192u);
    stream.Close();
}

VORN_CLIENT_CASE(readable_hands_out_separate_readers_on_fresh_caps) {
    Readable_Client readable(Object_Cap(Readable_Object));
    Releasable_Reader_Client first = readable.Open_Reader();
    Releasable_Reader_Client second = readable.Open_Reader();
    VORN_CHECK(first.Get_Interface() != 0);
    VORN_CHECK(first.Get_Interface() != second.Get_Interface());
    VORN_CHECK(!first.Is_Open());

    std::array<std::uint8_t, 100> head{};
    VORN_CHECK_EQ(first.Read(head), 100u);
    VORN_CHECK_EQ(head[99], Store_Byte(99));
    // Closing one reader and the readable leaves the other reading from its own start.
    first.Close();
    readable.Close();
    std::array<std::uint8_t, 1> one{};
    VORN_CHECK_EQ(second.Read(one), 1u);
    VORN_CHECK_EQ(one[0], Store_Byte(0));
    const auto rest = Read_All(second);
    VORN_CHECK_EQ(rest.size(), Store_Size - 1);
    if (rest.size() == Store_Size - 1)
        VORN_CHECK_EQ(rest.back(), Store_Byte(Store_Size - 1));

    // Release_And_Close tells the server; a reader released and still called is refused.
    Take_Log();
    second.Release_And_Close();
    VORN_CHECK_EQ(Calls_On(Take_Log(), Streams::Releasable_Reader::Release_Endpoint).size(), 1u);
    Readable_Client again(Object_Cap(Readable_Object));
    Releasable_Reader_Client third = again.Open_Reader();
    third.Release();
    VORN_CHECK_INVOCATION_ERROR(third.Read(one), "Streams.Releasable_Reader.Read");
    third.Close();
    again.Close();
}

VORN_CLIENT_CASE(writer_adds_to_what_later_readers_see) {
    Readable_Client readable(Object_Cap(Readable_Object));
    Releasable_Reader_Client before = readable.Open_Reader();
    Releasable_Writer_Client writer(Object_Cap(Writer_Object));
    writer.Write(Bytes("tail"));

    // The Write method cap alone is a byte sink: the bytes as buffer, no words.
    Invocation_Record record;
    SC::Initialize_Send(record, writer.Write_Method_Cap());
    const auto raw = Bytes("+raw");
    SC::Send_Storage_Array(record, raw, false);
    SC::Invoke_Capability(record);
    VORN_CHECK(!Vorn::Invocation::Failed(record));

    Releasable_Reader_Client after = readable.Open_Reader();
    const auto all = Read_All(after);
    VORN_CHECK_EQ(all.size(), Store_Size + 8);
    VORN_CHECK_EQ(std::string(all.end() - 8, all.end()), std::string("tail+raw"));
    // A reader opened before the write reads the store as it was.
    VORN_CHECK_EQ(Read_All(before).size(), Store_Size);
    before.Release_And_Close();
    after.Release_And_Close();
    readable.Close();
    writer.Close();
}

VORN_CLIENT_CASE(seekable_reader_sends_positions_low_word_first) {
    Seekable_Reader_Client reader(Object_Cap(Digits_Object));
    reader.Seek(3);
    std::array<std::uint8_t, 4> four{};
    VORN_CHECK_EQ(reader.Read(four), 4u);
    VORN_CHECK_EQ(std::string(four.begin(), four.end()), std::string("3456"));
    VORN_CHECK_INVOCATION_ERROR(reader.Seek((std::uint64_t{1} << 32) + 5),
                                "Streams.Seekable_Reader.Seek");
    VORN_CHECK(reader.Seekable_Cap() != 0);
    VORN_CHECK(reader.Releasable_Reader_Cap() != 0);

    const auto log = Take_Log();
    const auto asked = Calls_On(log, Streams::Seekable_Reader::Seekable_Reader_Interface);
    VORN_CHECK_EQ(asked.size(), 3u);
    if (asked.size() == 3) {
        VORN_CHECK_EQ(asked[0].Sent_Words(), (std::vector<Word>{0, 0, 3}));
        VORN_CHECK_EQ(asked[1].Sent_Words(), std::vector<Word>{4});
        VORN_CHECK_EQ(asked[2].Sent_Words(), std::vector<Word>{3});
    }
    const auto seeks = Calls_On(log, Streams::Seekable_Reader::Seek_Endpoint);
    VORN_CHECK_EQ(seeks.size(), 2u);
    if (seeks.size() == 2) {
        VORN_CHECK_EQ(seeks[0].Sent_Words(), (std::vector<Word>{3, 0}));
        VORN_CHECK_EQ(seeks[1].Sent_Words(), (std::vector<Word>{5, 1}));
    }
    // The ancestor views serve the reader's own state.
    Reader_Client view(reader.Reader_Cap());
    std::array<std::uint8_t, 8> rest{};
    VORN_CHECK_EQ(view.Read(rest), 3u);
    VORN_CHECK_EQ(std::string(rest.begin(), rest.begin() + 3), std::string("789"));
    view.Close();
    reader.Close();
}

VORN_CLIENT_CASE(counts_come_back_unchanged_and_the_array_holds_what_came) {
    // A count of 10 that came with 3 bytes is the server's count; the array holds the 3 bytes.
    Reader_Client short_reader(Object_Cap(Short_Reader_Object));
    std::vector<std::uint8_t> ten(10, 0xEE);
    VORN_CHECK_EQ(short_reader.Read(ten), 10u);
    VORN_CHECK_EQ(std::string(ten.begin(), ten.begin() + 3), std::string("abc"));
    VORN_CHECK_EQ(std::count(ten.begin() + 3, ten.end(), 0), 7);
    // An array shorter than both holds what fits.
    std::vector<std::uint8_t> two(2, 0xEE);
    VORN_CHECK_EQ(short_reader.Read(two), 10u);
    VORN_CHECK_EQ(std::string(two.begin(), two.end()), std::string("ab"));
    short_reader.Close();

    // A reply without its word reads as a count of 0; the bytes are copied all the same.
    Reader_Client wordless(Object_Cap(Wordless_Reader_Object));
    std::vector<std::uint8_t> four(4, 0xEE);
    VORN_CHECK_EQ(wordless.Read(four), 0u);
    VORN_CHECK_EQ(std::string(four.begin(), four.begin() + 2), std::string("xy"));
    VORN_CHECK_EQ(four[2], 0);
    wordless.Close();
}

VORN_CLIENT_CASE(release_and_close_opens_first_or_sends_nothing) {
    Readable_Client readable(Object_Cap(Readable_Object));
    Releasable_Reader_Client reader = readable.Open_Reader();
    readable.Close();
    Take_Log();
    reader.Release_And_Close();
    VORN_CHECK(!reader.Is_Open());
    auto log = Take_Log();
    const auto opening = Calls_On(log, Streams::Releasable_Reader::Releasable_Reader_Interface);
    VORN_CHECK_ONE_CALL_SENT(opening, 0, 0, 2);
    VORN_CHECK_EQ(Calls_On(log, Streams::Releasable_Reader::Release_Endpoint).size(), 1u);

    // On the null cap the getter answers null and Release_And_Close calls nothing.
    Releasable_Writer_Client nothing(0);
    VORN_CHECK_EQ(nothing.Resource_Cap(), 0u);
    nothing.Release_And_Close();
    VORN_CHECK(Take_Log().empty());
}
