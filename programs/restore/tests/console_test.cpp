// The console writer: whole lines per send, the number images, and what is discarded.
#include <gtest/gtest.h>

#include "programs/restore/console.hpp"
#include "programs/restore/tests/memory_media.hpp"

namespace Restore_Tests {
namespace {

using Restore::Console::Writer;

// Put only gathers text; the end of the line sends it. The two Put calls therefore arrive as one
// send, and the text from before Open does not turn up in front of them.
TEST(RestoreConsole, EachLineIsOneSendAndTextBeforeOpenIsDiscarded) {
    Writer console;
    Recording_Sink sink;
    console.Put("lost before the stream is open");
    console.Open(sink);
    console.Put("restore: ");
    console.Put("done");
    EXPECT_TRUE(sink.Sends().empty());
    console.New_Line();
    console.Put_Line("second");
    EXPECT_EQ(sink.Sends(), (std::vector<std::string>{"restore: done\n", "second\n"}));
}

TEST(RestoreConsole, NumberImages) {
    struct Case {
        std::function<void(Writer&)> put;
        std::string shown;
    };
    // INT32_MIN is here because its magnitude, 2147483648, does not fit a signed 32-bit number.
    // The width counts the sign, so -7 in 5 places gets three blanks, and it is a minimum, so 123
    // in 2 places is not cut. Put_Outside replaces the control bytes 0x1B and 0x7F with '?' and
    // keeps the printable "[2J" between them.
    const std::vector<Case> cases{
        {[](Writer& w) { w.Put_Image(0); }, "0"},
        {[](Writer& w) { w.Put_Image(-42); }, "-42"},
        {[](Writer& w) { w.Put_Image(INT32_MIN); }, "-2147483648"},
        {[](Writer& w) { w.Put_Image(std::uint64_t{18446744073709551615u}); },
         "18446744073709551615"},
        {[](Writer& w) { w.Put_Hex(255); }, "000000FF"},
        {[](Writer& w) { w.Put_Hex(0xDEADBEEF); }, "DEADBEEF"},
        {[](Writer& w) { w.Put_Hex_64(0x0E3F9E818DC0C28Dull); }, "0E3F9E81_8DC0C28D"},
        {[](Writer& w) { w.Put_Image(-7, 5, ' '); }, "   -7"},
        {[](Writer& w) { w.Put_Image(123, 2, '0'); }, "123"},
        {[](Writer& w) { w.Put_Outside("a\x1b[2Jb\x7f"); }, "a?[2Jb?"},
    };
    for (const Case& c : cases) {
        Writer console;
        Recording_Sink sink;
        console.Open(sink);
        c.put(console);
        // The images do not end a line, so without this flush they would stay in the buffer and
        // the sink would be empty.
        console.Flush();
        EXPECT_EQ(sink.Text(), c.shown);
    }
}

// 4096 characters fill the buffer and leave at once, without a line end. The next 5000 go as 4096
// and then 904 with the newline, which makes three sends in all. The size checks are ASSERTs
// because the indexing after them needs those sends to exist.
TEST(RestoreConsole, AFullBufferGoesOutWholeAndLongLinesInPieces) {
    Writer console;
    Recording_Sink sink;
    console.Open(sink);
    console.Put(std::string(4096, 'x'));
    ASSERT_EQ(sink.Sends().size(), 1u);
    EXPECT_EQ(sink.Sends()[0].size(), 4096u);
    console.Put_Line(std::string(5000, 'y'));
    ASSERT_EQ(sink.Sends().size(), 3u);
    EXPECT_EQ(sink.Sends()[1].size(), 4096u);
    EXPECT_EQ(sink.Sends()[2], std::string(904, 'y') + "\n");
}

TEST(RestoreConsole, DumpShowsOffsetsAndBytes) {
    Writer console;
    Recording_Sink sink;
    console.Open(sink);
    std::vector<std::uint8_t> bytes(18);
    // The cast keeps the low byte: i = 15 gives 255 (FF), 16 gives 272, kept as 10, and 17 gives
    // 289, kept as 21. Eighteen bytes make one full row of 16 and a short row at offset 0010.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 17);
    console.Put_Dump(bytes);
    EXPECT_EQ(sink.Lines(),
              (std::vector<std::string>{"0000: 00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF",
                                        "0010: 10 21"}));
}

} // namespace
} // namespace Restore_Tests
