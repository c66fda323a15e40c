// The serial mirror: the escape filter, the boot-option words, and what reaches the UART's
// port caps (blocks of 16 after a status poll, invocations of at most 8 bytes).
#include "library/console/text_console_serial.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "library/console/tests/fake_replies.hpp"
#include "library/kernel/invocation.hpp"
#include "platform/entry/fake_entry.hpp"

namespace {

namespace Serial = Vorn::Text_Console::Serial;
namespace Fake = Vorn::Fake_Entry;

using Vorn::Console_Test::Answer;
using Vorn::Invocation::Invocation_Record;

// Runs the serial mirror against fake invocations, whose replies are queued beforehand and whose
// calls are recorded. Two tests call the escape filter and the option matcher directly; the
// fixture's tests start the mirror with chosen options, send text and compare the recorded calls,
// in order, with the expected polls and data. Replies are used up in call order, so a test must
// queue them in the order the mirror will invoke. The mirror's switches outlive a call, so the
// fixture turns them off again after its tests.
constexpr Serial::Cap Options_Cap = 8, Data_Cap = 6, Status_Cap = 7;

// The filter is taken by reference so that its position inside a sequence carries over from one
// text to the next.
std::string Filtered(Serial::Escape_Filter& filter, std::string_view text) {
    std::string kept;
    for (const char c : text)
        if (filter.Keep(static_cast<std::uint8_t>(c)))
            kept += c;
    return kept;
}

TEST(Text_Console_Serial, TheEscapeFilterRemovesSequences) {
    struct Case {
        std::vector<std::string> texts;
        std::string kept;
    };
    // An escape not followed by '[' takes just the next byte with it: in "\x1bxy" the x goes and
    // the y stays. That is also why a doubled escape leaves "[1mq": the second escape is the byte
    // taken by the first. Inside a bracket sequence, bytes such as 0x7f, 0xff and '?' do not end
    // it, but a letter does.
    const Case cases[] = {
        {{"\x1b[1;31mhello\x1b[0m"}, "hello"},
        {{"\x1b", "[2Jx"}, "x"},
        {{"\x1bxy"}, "y"},
        {{"\x1b[12", ";3", "4Hz"}, "z"},
        {{"a\x1b[\x7f\xff?m\tb\r\n"}, "a\tb\r\n"},
        {{"\x1b\x1b[1mq"}, "[1mq"},
    };
    for (const Case& c : cases) {
        // A fresh filter for each case, shared by the texts of that case, so a sequence may be cut
        // at a text boundary.
        Serial::Escape_Filter filter;
        std::string kept;
        for (const std::string& text : c.texts)
            kept += Filtered(filter, text);
        EXPECT_EQ(kept, c.kept) << c.texts[0];
    }
}

// The header is filled with 0xEE rather than zeros, so a matcher that read it as text would meet
// bytes that are neither a terminator nor a space.
std::vector<std::uint8_t> Options(std::string_view text) {
    std::vector<std::uint8_t> bytes(Serial::Option_Header_Size + text.size(), 0xEE);
    std::copy(text.begin(), text.end(), bytes.begin() + Serial::Option_Header_Size);
    return bytes;
}

TEST(Text_Console_Serial, OptionWords) {
    struct Case {
        std::string text;
        std::uint32_t length; // 0: the whole text after the header
        std::string name;
        bool listed;
    };
    // A name must match a whole word, case included, and a zero byte ends the text. The length
    // counts the 8 header bytes: 8 + 19 cuts the 20-character text to "quiet serial-consol", which
    // no longer matches, 8 + 5 leaves "quiet", and 8 leaves nothing. A length of 3000 is more than
    // the buffer holds, and the search must then stay within the buffer.
    const Case cases[] = {
        {"quiet serial-console", 0, "serial-console", true},
        {"quiet serial-consoles", 0, "serial-console", false},
        {"quiet Serial-console", 0, "serial-console", false},
        {"a pointer-trace", 0, "pointer-trace", true},
        {std::string("pointer-trace\0serial-console", 28), 0, "serial-console", false},
        {"quiet serial-console", 8 + 19, "serial-console", false},
        {"quiet serial-console", 8 + 5, "quiet", true},
        {"serial-console", 8, "serial-console", false},
        {"serial-console", 3000, "serial-console", true},
    };
    for (const Case& c : cases) {
        const auto bytes = Options(c.text);
        const auto length = c.length != 0 ? c.length : static_cast<std::uint32_t>(bytes.size());
        EXPECT_EQ(Serial::Option_Listed(bytes, length, c.name), c.listed) << c.text;
    }
}

class Serial_Line : public ::testing::Test {
  protected:
    void SetUp() override { Fake::Reset(); }
    void TearDown() override {
        Fake::Reset();
        // With null caps both options read as off, so no switch leaks into the next test.
        Serial::Start(0, 0, 0);
    }

    // Start with the options text answered for both option calls.
    void Start_With(std::string_view options) {
        const auto bytes = Options(options);
        // Start asks once for each of the two options, so the same reply is queued twice.
        for (int i = 0; i < 2; ++i)
            Fake::Queue(Answer({static_cast<std::uint32_t>(bytes.size())}, bytes));
        Serial::Start(Options_Cap, Data_Cap, Status_Cap);
        // Forgets the two option calls, so that Traffic sees output calls alone.
        Fake::Reset();
    }

    // What reached the UART: "status" for each poll, the bytes of each data invocation.
    static std::vector<std::string> Traffic() {
        std::vector<std::string> calls;
        for (const Fake::Entry& entry : Fake::Entries()) {
            const Invocation_Record& r = entry.Record;
            if (r.Capability == Status_Cap) {
                calls.push_back("status");
                continue;
            }
            // EXPECT, not ASSERT: a fatal assertion cannot be used in a function that returns a
            // value.
            EXPECT_EQ(r.Capability, Data_Cap);
            std::string bytes;
            // Each sent word carries one byte, so a word above 255 would mean that bytes were
            // packed.
            Vorn::Invocation::For_Each_Sent_Word(r, [&](std::uint32_t w) {
                EXPECT_LE(w, 255u);
                bytes += static_cast<char>(w);
            });
            calls.push_back(bytes);
        }
        return calls;
    }
    // The replies of blocks whose status polls see the transmitter empty at once.
    static void Queue_Blocks(std::initializer_list<int> batches_per_block) {
        for (int batches : batches_per_block) {
            // One poll reply, then one empty reply for each data invocation of the block; a full
            // block of 16 bytes needs two batches of 8.
            Fake::Queue(Answer({0x20}));
            Fake::Queue_Empty(static_cast<std::size_t>(batches));
        }
    }
};

TEST_F(Serial_Line, StartReadsTheOptionsThroughAWritableBuffer) {
    const auto bytes = Options("quiet serial-console");
    Fake::Queue(Answer({static_cast<std::uint32_t>(bytes.size())}, bytes));
    Fake::Queue(Answer({static_cast<std::uint32_t>(bytes.size())}, bytes));
    Serial::Start(Options_Cap, Data_Cap, Status_Cap);
    EXPECT_TRUE(Serial::Serial_Console());
    EXPECT_FALSE(Serial::Pointer_Trace());
    ASSERT_EQ(Fake::Entries().size(), 2u);
    const Invocation_Record& call = Fake::Entries()[0].Record;
    EXPECT_EQ(call.Capability, Options_Cap);
    EXPECT_TRUE(Vorn::Invocation::Has_Flag(call, Vorn::Invocation::Invocation_Flag::SEND_BUFFER));
    EXPECT_TRUE(
        Vorn::Invocation::Has_Flag(call, Vorn::Invocation::Invocation_Flag::WRITABLE_BUFFER));
    EXPECT_EQ(call.Buffer_Length, 512u);
    EXPECT_TRUE(Vorn::Invocation::Has_Flag(call, Vorn::Invocation::Invocation_Flag::RECV_WORDS));

    // Replies that say too little turn the options off.
    Fake::Reset();
    // The length 8 covers the header alone, so the name in the buffer must not count. The next
    // reply has no length word at all.
    Fake::Queue(Answer({8}, Options("serial-console")));
    Fake::Queue(Answer({}, Options("pointer-trace")));
    Serial::Start(Options_Cap, Data_Cap, Status_Cap);
    EXPECT_FALSE(Serial::Serial_Console());
    EXPECT_FALSE(Serial::Pointer_Trace());

    Fake::Reset();
    // The text lists the option, but the reply carries an error, which must win.
    Fake::Queue(Answer({30}, Options("serial-console"), 1));
    EXPECT_FALSE(Serial::Has_Option(Options_Cap, "serial-console"));
    EXPECT_FALSE(Serial::Has_Option(0, "serial-console"));
    EXPECT_EQ(Fake::Entries().size(), 1u) << "a null cap is not invoked";
}

TEST_F(Serial_Line, PutWritesFilteredTextInBlocksOfSixteen) {
    Start_With("serial-console");
    // The 40 kept characters make blocks of 16, 16 and 8, hence 2, 2 and 1 data calls. The escape
    // bytes do not count towards a block: otherwise the first one would end before 'f'.
    Queue_Blocks({2, 2, 1});
    const std::string text =
        "\x1b[1m" + std::string("0123456789abcdefghijklmnopqrstuvwxyzABCD") + "\x1b[0m";
    Serial::Put(text);
    EXPECT_EQ(Traffic(), (std::vector<std::string>{"status", "01234567", "89abcdef", "status",
                                                   "ghijklmn", "opqrstuv", "status", "wxyzABCD"}));

    // A sequence split between two texts is still removed; nothing kept, nothing sent.
    Fake::Reset();
    Serial::Put("\x1b");
    Serial::Put("[2J");
    // Not even a status poll is made when the filter keeps nothing.
    EXPECT_TRUE(Fake::Entries().empty());
    Queue_Blocks({1});
    Serial::Put("x");
    EXPECT_EQ(Traffic(), (std::vector<std::string>{"status", "x"}));
}

TEST_F(Serial_Line, AStatusPortThatNeverEmptiesCostsTenThousandPolls) {
    Start_With("serial-console");
    Serial::Put("ab"); // every poll answers 0
    const auto calls = Traffic();
    // 10000 polls, then one data call: the text is sent even though the wait ran out.
    ASSERT_EQ(calls.size(), 10001u);
    EXPECT_EQ(calls.back(), "ab");

    // A failing poll ends the wait at once.
    Fake::Reset();
    Fake::Queue(Answer({}, {}, 1));
    Serial::Put("c");
    EXPECT_EQ(Traffic(), (std::vector<std::string>{"status", "c"}));
}

TEST_F(Serial_Line, TraceLinesAndTheMirrorAreSwitchedApart) {
    Start_With("pointer-trace");
    Serial::Put("hidden");
    EXPECT_TRUE(Fake::Entries().empty()) << "the console mirror is off";
    // The line is exactly 16 bytes, which fills one block, so the newline needs a poll and a block
    // of its own. The escape in it arrives unchanged, since trace lines bypass the filter.
    Queue_Blocks({2, 1});
    Serial::Trace_Line("pointer: 1 2 \x1b[3");
    EXPECT_EQ(Traffic(),
              (std::vector<std::string>{"status", "pointer:", " 1 2 \x1b[3", "status", "\n"}));

    Start_With("serial-console");
    Serial::Trace_Line("dropped");
    EXPECT_TRUE(Fake::Entries().empty()) << "the trace is off";
    Queue_Blocks({1});
    Serial::Write_Raw(std::vector<std::uint8_t>{0x1b, 0});
    // The length is given because the string would otherwise stop at the zero byte.
    EXPECT_EQ(Traffic(), (std::vector<std::string>{"status", std::string("\x1b\0", 2)}));
}

} // namespace
