// The standard streams of the stream layer on the fake kernel entry: line buffering through
// 1024-byte buffers, standard error sent at once, and standard input replies checked before
// their bytes are taken.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/kernel/system_calls.hpp"
#include "library/runtime/crtl.hpp"
#include "library/runtime/crtl_stdio.hpp"
#include "library/runtime/standard_streams.hpp"
#include "platform/entry/fake_entry.hpp"

using namespace Vorn;
namespace io = Vorn::Crtl::Stdio;
using io::Stream;

namespace {

// Three distinct caps let Sent tell from the calls alone which stream a text went out on.
constexpr Invocation::Cap Input_Cap = 30;
constexpr Invocation::Cap Output_Cap = 31;
constexpr Invocation::Cap Error_Cap = 32;

// Stream state lives in the stream layer and outlasts a test, so SetUp has to clear what the last
// one left.
struct Standard_Stream_Test : ::testing::Test {
    void SetUp() override {
        Fake_Entry::Reset();
        Standard_Streams::Set(Input_Cap, Output_Cap, Error_Cap);
        // Output still buffered by an earlier test is sent here and recorded as calls, which the
        // second Reset then drops. Without that order a test could see texts it never wrote.
        io::fflush(0);
        io::clearerr(io::Standard_Input_Stream);
        Fake_Entry::Reset();
    }

    // The texts sent to a cap, in order.
    static std::vector<std::string> Sent(Invocation::Cap cap) {
        std::vector<std::string> texts;
        for (const auto& entry : Fake_Entry::Entries())
            if (entry.Record.Capability == cap)
                texts.emplace_back(entry.Buffer.begin(), entry.Buffer.end());
        return texts;
    }

    static void Put(std::string_view text, Stream stream) {
        // The bytes go in one at a time, so a stream that sends after every write makes one call
        // for each. The cast keeps bytes above 127 from turning negative.
        for (char c : text)
            io::fputc(static_cast<unsigned char>(c), stream);
    }

    // The count is given apart from the bytes, so that a reply can claim more or fewer than it
    // carries. A count of -1 goes through the cast into an unsigned word.
    static Fake_Entry::Reply Input_Reply(std::string_view bytes, std::int32_t count) {
        Fake_Entry::Reply reply;
        reply.Words = {static_cast<Invocation::Word>(count)};
        reply.Buffer = std::vector<std::uint8_t>(bytes.begin(), bytes.end());
        return reply;
    }
};

} // namespace

TEST_F(Standard_Stream_Test, StandardOutputIsSentALineAtATime) {
    Put("ab", io::Standard_Output_Stream);
    EXPECT_TRUE(Fake_Entry::Entries().empty());
    EXPECT_FALSE(io::At_Line_Start(io::Standard_Output_Stream));
    io::fputc('\n', io::Standard_Output_Stream);
    EXPECT_EQ(Sent(Output_Cap), (std::vector<std::string>{"ab\n"}));
    EXPECT_EQ(Fake_Entry::Entries()[0].Record.Control, 0x192u);
    EXPECT_TRUE(io::At_Line_Start(io::Standard_Output_Stream));

    // With no line end, only a full buffer forces a send: 1024 of the 2000 bytes go out, and the
    // other 976 wait for the flush.
    std::string long_text(2000, 'x');
    EXPECT_EQ(io::fwrite(long_text.data(), 1, long_text.size(), io::Standard_Output_Stream), 2000u);
    ASSERT_EQ(Sent(Output_Cap).size(), 2u);
    EXPECT_EQ(Sent(Output_Cap)[1].size(), 1024u);
    EXPECT_EQ(io::fflush(io::Standard_Output_Stream), 0);
    ASSERT_EQ(Sent(Output_Cap).size(), 3u);
    EXPECT_EQ(Sent(Output_Cap)[2], std::string(976, 'x'));
}

TEST_F(Standard_Stream_Test, StandardErrorIsSentAfterEveryWrite) {
    Put("ok", io::Standard_Error_Stream);
    io::fwrite("two\nlines", 1, 9, io::Standard_Error_Stream);
    // The two fputc calls send one byte each. The single fwrite is still split after its line end,
    // and the rest goes out without waiting for another.
    EXPECT_EQ(Sent(Error_Cap), (std::vector<std::string>{"o", "k", "two\n", "lines"}));
    EXPECT_TRUE(Sent(Output_Cap).empty());
}

TEST_F(Standard_Stream_Test, OutputWithoutACapIsDropped) {
    Standard_Streams::Set_Standard_Output(0);
    Put("lost\n", io::Standard_Output_Stream);
    EXPECT_TRUE(Fake_Entry::Entries().empty());
    // Setting all three to 0 counts as having set them: asking for the output cap gives 0 and
    // makes no kernel call to look for one.
    Standard_Streams::Set(0, 0, 0);
    EXPECT_EQ(Standard_Streams::Standard_Output(), 0u);
    EXPECT_TRUE(Fake_Entry::Entries().empty());
}

TEST_F(Standard_Stream_Test, StandardInputIsReadThroughItsCap) {
    // fgets stops at the line end and uses up only the first reply. The fgetc after it takes the
    // second, whose count of 0 means the end and not an error.
    Fake_Entry::Queue(Input_Reply("hi\n", 3));
    Fake_Entry::Queue(Input_Reply("", 0));
    char line[16];
    ASSERT_EQ(io::fgets(line, sizeof line, io::Standard_Input_Stream), line);
    EXPECT_STREQ(line, "hi\n");
    EXPECT_EQ(io::fgetc(io::Standard_Input_Stream), -1);
    EXPECT_TRUE(io::feof(io::Standard_Input_Stream));
    EXPECT_FALSE(io::ferror(io::Standard_Input_Stream));
    const auto& entries = Fake_Entry::Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].Record.Capability, Input_Cap);
    EXPECT_EQ(entries[0].Record.Buffer_Length, 1024u);

    // A count below the bytes that came takes only the counted bytes.
    Fake_Entry::Queue(Input_Reply("abcdef", 2));
    // The end was reached above, so it is cleared before the stream is asked to read again.
    io::clearerr(io::Standard_Input_Stream);
    EXPECT_EQ(io::fgetc(io::Standard_Input_Stream), 'a');
    EXPECT_EQ(io::fgetc(io::Standard_Input_Stream), 'b');
}

TEST_F(Standard_Stream_Test, AnUntrustworthyInputReplyIsAnErrorAndTheEnd) {
    Fake_Entry::Reply failed = Input_Reply("junk", 4);
    failed.Error = 8;
    // In order: a failed call with a fitting count, a negative count, a count one past the
    // 1024-byte buffer, and a count of 10 when 3 bytes came.
    std::vector<Fake_Entry::Reply> replies = {
        failed,
        Input_Reply("abc", -1),
        Input_Reply(std::string(1024, 'a'), 1025),
        Input_Reply("abc", 10),
    };
    for (std::size_t i = 0; i < replies.size(); ++i) {
        // Each case leaves the stream in error and at its end, so both are cleared before the next
        // reply is tried.
        io::clearerr(io::Standard_Input_Stream);
        Fake_Entry::Queue(replies[i]);
        EXPECT_EQ(io::fgetc(io::Standard_Input_Stream), -1) << i;
        EXPECT_TRUE(io::ferror(io::Standard_Input_Stream)) << i;
        EXPECT_TRUE(io::feof(io::Standard_Input_Stream)) << i;
    }
}
