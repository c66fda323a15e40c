// The stream adapters over reader and writer objects that keep what passes through them.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "library/kernel/errors.hpp"
#include "library/runtime/file_errors.hpp"
#include "library/runtime/streams.hpp"

using namespace Vorn;

namespace {

// Keeps the size of each call apart from the joined bytes, so a test can check both how a write
// was split and that nothing was lost or reordered.
struct Writer_Object {
    void Write(std::span<const std::uint8_t> bytes) {
        calls.push_back(bytes.size());
        data.insert(data.end(), bytes.begin(), bytes.end());
    }
    std::vector<std::size_t> calls;
    std::vector<std::uint8_t> data;
};

// Gives its data in answers of at most a given size, then 0 bytes at its end.
struct Reader_Object {
    std::uint64_t Read(std::span<std::uint8_t> into) {
        asked.push_back(into.size());
        // The smallest of the room offered, the data left and the limit. Once at reaches the
        // data's size this is 0, and stays 0 for later calls.
        std::size_t n = std::min({into.size(), data.size() - at, answer_limit});
        std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(at), n, into.begin());
        at += n;
        // extra changes only the count answered, never the bytes copied, so a reader that claims
        // too much can be played without writing outside the span.
        return n + extra;
    }
    std::vector<std::uint8_t> data;
    std::size_t at = 0;
    std::size_t answer_limit = SIZE_MAX;
    std::uint64_t extra = 0;
    std::vector<std::size_t> asked;
};

// The values wrap after 255, so byte 256 is 0 again.
std::vector<std::uint8_t> Counting(std::size_t n) {
    std::vector<std::uint8_t> bytes(n);
    std::iota(bytes.begin(), bytes.end(), std::uint8_t{0});
    return bytes;
}

} // namespace

TEST(Stream_Adapters, AWriteIsSplitIntoCallsOfAtMost4096Bytes) {
    Writer_Object writer;
    Streams::Writer_Stream<Writer_Object> stream(writer);
    Streams::Root_Stream& root = stream;
    auto bytes = Counting(10000);
    root.Write(bytes);
    // 10000 = 4096 + 4096 + 1808.
    EXPECT_EQ(writer.calls, (std::vector<std::size_t>{4096, 4096, 1808}));
    EXPECT_EQ(writer.data, bytes);

    // An empty item never enters the loop, so the writer is not called and the count stays at 3.
    root.Write({});
    EXPECT_EQ(writer.calls.size(), 3u);
    std::uint8_t item[4];
    try {
        root.Read(item);
        FAIL();
    } catch (const File_Errors::Mode_Error& e) {
        EXPECT_STREQ(e.what(), "a writer cannot be read");
    }
}

TEST(Stream_Adapters, AReadAsksInPiecesAndStopsAtTheReadersEnd) {
    Reader_Object reader;
    reader.data = Counting(12000);
    Streams::Reader_Stream<Reader_Object> stream(reader);
    // The filler 0xEE shows which bytes a read left alone.
    std::vector<std::uint8_t> item(10000, 0xEE);
    EXPECT_EQ(stream.Read(item), 10000u);
    EXPECT_EQ(reader.asked, (std::vector<std::size_t>{4096, 4096, 1808}));
    EXPECT_TRUE(std::equal(item.begin(), item.end(), reader.data.begin()));

    // Short answers are asked again for the rest; an empty one is the end.
    Reader_Object trickling;
    trickling.data = Counting(1500);
    trickling.answer_limit = 1000;
    Streams::Reader_Stream<Reader_Object> slow(trickling);
    std::fill(item.begin(), item.end(), 0xEE);
    EXPECT_EQ(slow.Read(item), 1500u);
    // The answers are 1000, 500 and 0 bytes. Before each call 10000, 9000 and 8500 bytes are still
    // wanted, so each asks for the full 4096.
    EXPECT_EQ(trickling.asked, (std::vector<std::size_t>{4096, 4096, 4096}));
    // The first byte after the 1500 delivered still holds the filler.
    EXPECT_EQ(item[1500], 0xEE);

    Reader_Object ending;
    ending.data = Counting(4096);
    Streams::Reader_Stream<Reader_Object> short_stream(ending);
    EXPECT_EQ(short_stream.Read(item), 4096u);
    // The data ends exactly with the first piece; only a second call, answered with 0, shows that
    // it was the end.
    EXPECT_EQ(ending.asked, (std::vector<std::size_t>{4096, 4096}));

    try {
        stream.Write(item);
        FAIL();
    } catch (const File_Errors::Mode_Error& e) {
        EXPECT_STREQ(e.what(), "a reader cannot be written");
    }
}

TEST(Stream_Adapters, AReaderThatGivesMoreThanAskedIsARangeError) {
    Reader_Object reader;
    reader.data = Counting(100);
    // The stream asks for 50 bytes and is told 51, although only 50 were copied.
    reader.extra = 1;
    Streams::Reader_Stream<Reader_Object> stream(reader);
    std::vector<std::uint8_t> item(50);
    EXPECT_THROW(stream.Read(item), Range_Error);
}
