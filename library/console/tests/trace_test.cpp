// Trace events: nothing without a trace cap; texts packed 4 bytes to a word, at most 32 bytes.
#include "library/console/trace.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/console/tests/fake_replies.hpp"
#include "library/kernel/errors.hpp"
#include "platform/entry/fake_entry.hpp"

namespace {

namespace Fake = Vorn::Fake_Entry;

using Vorn::Console_Test::Answer;

// Checks what trace events and tick requests send, using the fake entry's recorded invocations. A
// test sets the trace cap, calls Event or Ticks, then reads the words back through Sent and, where
// the text matters, unpacks them with Text. The trace cap is shared state that outlives a test, so
// TearDown clears it. A separate test covers the number formatting, which needs no invocation.
class Trace_Test : public ::testing::Test {
  protected:
    void SetUp() override { Fake::Reset(); }
    void TearDown() override {
        Vorn::Trace::Set_Trace_Cap(0);
        Fake::Reset();
    }

    // The words of each event sent.
    static std::vector<std::vector<std::uint32_t>> Sent() {
        std::vector<std::vector<std::uint32_t>> events;
        for (const Fake::Entry& entry : Fake::Entries()) {
            EXPECT_EQ(entry.Record.Capability, 12u);
            std::vector<std::uint32_t> words;
            Vorn::Invocation::For_Each_Sent_Word(entry.Record,
                                                 [&](std::uint32_t w) { words.push_back(w); });
            events.push_back(words);
        }
        return events;
    }
    // The text the words carry.
    static std::string Text(const std::vector<std::uint32_t>& words) {
        std::string text;
        // Unpacks the lowest byte first and skips zero bytes, which pad the last word; a zero
        // inside a text would be lost too.
        for (std::uint32_t w : words)
            for (int b = 0; b < 4; ++b)
                if (const char c = static_cast<char>(w >> (8 * b)); c != 0)
                    text += c;
        return text;
    }
};

TEST_F(Trace_Test, WithoutATraceCapNothingIsSent) {
    Vorn::Trace::Event("console: typed input was saved");
    Vorn::Trace::Event("n ", 5);
    EXPECT_EQ(Vorn::Trace::Ticks(), 0u);
    EXPECT_TRUE(Fake::Entries().empty());
}

TEST_F(Trace_Test, EventsArePackedLittleEndianAndCut) {
    Vorn::Trace::Set_Trace_Cap(12);
    Vorn::Trace::Event("abcde");
    // 40 characters are cut to 32, which is 8 words: "head" and 28 of the 36 x's.
    Vorn::Trace::Event(std::string(40, 'x').replace(0, 4, "head"));
    Vorn::Trace::Event("value ", 0);
    Vorn::Trace::Event("a=", 12, ", b=", 4294967295u);
    Vorn::Trace::Event("one ", "two");
    // An empty text still sends an event, one without words, which makes the sixth entry.
    Vorn::Trace::Event("");
    const auto events = Sent();
    ASSERT_EQ(events.size(), 6u);
    // 'a' is 0x61 and sits in the low byte; the fifth character starts a second word whose upper
    // bytes are zero.
    EXPECT_EQ(events[0], (std::vector<std::uint32_t>{0x64636261, 0x65}));
    EXPECT_EQ(events[1].size(), 8u);
    EXPECT_EQ(events[1][0], 0x64616568u);
    EXPECT_EQ(Text(events[1]), "head" + std::string(28, 'x'));
    EXPECT_EQ(events[2].size(), 2u);
    EXPECT_EQ(Text(events[2]), "value 0");
    EXPECT_EQ(Text(events[3]), "a=12, b=4294967295");
    EXPECT_EQ(Text(events[4]), "one two");
    EXPECT_TRUE(events[5].empty());
    EXPECT_FALSE(Vorn::Invocation::Has_Flag(Fake::Entries()[0].Record,
                                            Vorn::Invocation::Invocation_Flag::SEND_CAPS));
}

TEST_F(Trace_Test, TicksAsksForOneWord) {
    Vorn::Trace::Set_Trace_Cap(12);
    Fake::Queue(Answer({1234}));
    EXPECT_EQ(Vorn::Trace::Ticks(), 1234u);
    // The request itself carries no words; the count comes back in the reply.
    EXPECT_TRUE(Sent()[0].empty());
    EXPECT_TRUE(Vorn::Invocation::Has_Flag(Fake::Entries()[0].Record,
                                           Vorn::Invocation::Invocation_Flag::RECV_WORDS));
    // One more than the largest signed 32-bit value, so it is refused instead of turning negative.
    Fake::Queue(Answer({0x80000000}));
    EXPECT_THROW(Vorn::Trace::Ticks(), Vorn::Range_Error);
}

TEST(Trace_Image, DigitsAreRightAligned) {
    // Left uninitialized and then reused, so Put_Image must write all ten places, leading spaces
    // included. It returns the 1-based place of the first digit: 407 has three digits, so they
    // start at 8.
    std::array<char, 10> field;
    EXPECT_EQ(Vorn::Trace::Put_Image(1234567890, field), 1);
    EXPECT_EQ(std::string(field.begin(), field.end()), "1234567890");
    EXPECT_EQ(Vorn::Trace::Put_Image(0, field), 10);
    EXPECT_EQ(std::string(field.begin(), field.end()), "         0");
    EXPECT_EQ(Vorn::Trace::Put_Image(407, field), 8);
    EXPECT_EQ(std::string(field.begin(), field.end()), "       407");
}

} // namespace
