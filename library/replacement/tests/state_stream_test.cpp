// The saved-state stream against the scripted kernel: what a state holds, byte for byte, how it
// reads back, and how every malformed stream is refused; named caps and the private streams.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "library/kernel/errors.hpp"
#include "library/kernel/system_calls.hpp"
#include "library/replacement/replacement.hpp"
#include "platform/entry/fake_entry.hpp"

namespace {

namespace Fake = Vorn::Fake_Entry;
namespace R = Vorn::Replacement;
namespace SC = Vorn::System_Calls;
using Vorn::Invocation::Cap;
using Vorn::Invocation::Invocation_Flag;
using Vorn::Invocation::Invocation_Record;
using Vorn::Invocation::Word;
using Bytes = std::vector<std::uint8_t>;

// A stream over bytes in memory, as a successor reads a state.
class Memory_Stream final : public Vorn::Streams::Root_Stream {
  public:
    // Takes the bytes by value, so the stream owns its copy and a case's state can be read again
    // through another stream.
    explicit Memory_Stream(Bytes bytes) : bytes_(std::move(bytes)) {}
    // Hands over what is left when less is left than asked for, and 0 at the end. With 3 bytes
    // left and a 4-byte item it returns 3; the cases that expect "the state ends early" rest on
    // this short count. The subtraction cannot wrap, because position_ grows by n at most and n is
    // never above the remainder.
    std::size_t Read(std::span<std::uint8_t> item) override {
        const std::size_t n = std::min(item.size(), bytes_.size() - position_);
        // An empty vector may give a null data pointer, and memcpy must not be handed one even for
        // 0 bytes.
        if (n > 0)
            std::memcpy(item.data(), bytes_.data() + position_, n);
        position_ += n;
        return n;
    }
    void Write(std::span<const std::uint8_t>) override {}
    // Copies the unread tail without moving the position, so a test can check that the reader
    // stopped exactly where the program's own bytes begin.
    Bytes Rest() const {
        return Bytes(bytes_.begin() + static_cast<long>(position_), bytes_.end());
    }

  private:
    Bytes bytes_;
    std::size_t position_ = 0;
};

// Appends the low byte first whatever the host's byte order: 900001, which is 0x000DBBA1, becomes
// A1 BB 0D 00.
void Put(Bytes& b, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

Bytes Text(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// The left side is taken by value, so a chain of sums extends its own copy and the named parts
// stay unchanged.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes Words(std::initializer_list<std::uint32_t> words) {
    Bytes b;
    for (std::uint32_t w : words)
        Put(b, w);
    return b;
}

// A held call of 66 bytes: endpoint, identifier, the 21 control bytes, 8 data words, plain.
Bytes Call(std::array<std::uint8_t, 21> control, std::uint8_t plain) {
    // The 64-bit endpoint goes in as two words, low half first, the order that the written state
    // is compared with. The size adds up as 3 * 4 + 21 + 8 * 4 + 1 = 66.
    Bytes b = Words({0x05FB9C08, 0x10C1BF05, 900001}) + Bytes(control.begin(), control.end()) +
              Words({1, 2, 3, 4, 5, 6, 7, 8});
    b.push_back(plain);
    return b;
}

// One byte for each field of the control word, lowest bits first: bytes 0 to 14 are single flags,
// and bytes 15 to 20 hold the fields that start at bits 15, 17, 20, 23, 25 and 27. Those are 2, 3,
// 3, 2, 2 and 5 bits wide.
constexpr std::array<std::uint8_t, 21> Plain_Control = {0, 0, 0, 0, 1, 0, 0, 1, 1, 1, 0,
                                                        0, 0, 0, 0, 0, 2, 0, 0, 0, 0};

// Changes one byte of a valid control block, so a refusal can only come from that byte. The index
// must be below 21. Most limits follow from a field's width, such as 3 for two bits and 7 for
// three. The error code stops at 20 although its five bits could hold 21, so that case tests a
// check on the value itself.
std::array<std::uint8_t, 21> Control_With(std::size_t index, std::uint8_t value) {
    std::array<std::uint8_t, 21> c = Plain_Control;
    c[index] = value;
    return c;
}

// A well-formed state, from its parts, for the cases to spoil one at a time.
struct Parts {
    // The magic word and the version; the reader accepts 2 and refuses 1 and 3.
    Bytes Head = Words({0x5245504C, 2});
    // A count, then that many identifiers, none of which may be 0.
    Bytes Identifiers = Words({2, 900001, 900002});
    // A count, then for each name its first index, a number equal to its length when that index is
    // 1, its characters, and the cap's index in the cap set, counted from 1.
    Bytes Named = Words({1, 1, 1}) + Text("N") + Words({1});
    Bytes Calls = Words({1}) + Call(Plain_Control, 1);
    // Whatever follows the held calls belongs to the program; the header reader must leave it in
    // the stream.
    Bytes Program = Text("P");
    // The sections carry no tags, so this order is the format: a wrong count or length in one
    // makes the reader take the next one's bytes for its own.
    Bytes All() const { return Head + Identifiers + Named + Calls + Program; }
};

class State_Stream_Test : public ::testing::Test {
  protected:
    // The scripted kernel is cleared and given a message buffer before Initialize runs, so nothing
    // an earlier test queued or recorded carries over.
    void SetUp() override {
        Fake::Reset();
        SC::Use_Buffer(buffer.data(), buffer.size());
        R::Initialize();
    }
    // The buffer is a member of the fixture and goes away with it, so the system calls must let go
    // of its address first.
    void TearDown() override {
        SC::Use_Buffer(nullptr, 0);
        Fake::Reset();
    }

    std::array<std::uint8_t, 4096> buffer{};
};

// Contexts outlive the test: the calls they hold stay in the process's map.
Vorn::Server::Server_Context& New_Context() {
    // Each context has its own allocation, so references handed out earlier stay valid when the
    // vector grows.
    static std::vector<std::unique_ptr<Vorn::Server::Server_Context>> contexts;
    return *contexts.emplace_back(std::make_unique<Vorn::Server::Server_Context>());
}

// Every field that must not survive the trip gets a value other than zero (capability 77, buffer
// address 0x1000, length 10), so the zeros expected after reading show that it was dropped and not
// merely never set.
Invocation_Record Held(Word identifier, Cap reply_cap, Word control,
                       std::array<Cap, 4> caps = {0, 0, 0, 0}) {
    Invocation_Record call{};
    call.Control = control;
    call.Set_Endpoint(0x10C1BF05'05FB9C08);
    call.Identifier = identifier;
    call.Reply_Cap = reply_cap;
    call.Capability = 77;
    for (int i = 0; i < 8; ++i)
        call.Data[i] = 100 + i;
    call.Caps = caps;
    call.Buffer_Address = 0x1000;
    call.Buffer_Length = 10;
    return call;
}

TEST_F(State_Stream_Test, AStateHoldsTheIdentifiersNamedCapsPlainHeldCallsAndTheProgramsBytes) {
    using Vorn::Invocation::Flag_Bit;
    Vorn::Server::Server_Context& context = New_Context();
    R::Add_Named_Cap("Create_Endpoint", 33);
    R::Add_Named_Cap("Cap_Set_Service", 99); // the writer names it already
    R::Add_Named_Cap("Target", 0);           // null: not handed over
    // The callback supplies both the program's bytes and a name of its own. In the state the name
    // is expected ahead of those bytes, although the callback writes the bytes first.
    R::Attach(
        context,
        [](Vorn::Streams::Root_Stream& stream, R::Named_Caps& caps) {
            const Bytes mine = Text("PROGRAM");
            stream.Write(mine);
            R::Add_Named_Cap(caps, "Cap_Set_Service", 21);
        },
        0);

    // Words sent, and every field of the control word away from zero.
    const Word words = Flag_Bit(Invocation_Flag::SEND_WORDS) | (3u << 15) | (7u << 17) |
                       (5u << 20) | (2u << 23) | (3u << 25) | (20u << 27);
    // The field at bit 23 is the index of the last cap sent, so 1 means that caps 0 and 1 go with
    // the call.
    const Word caps_sent = Flag_Bit(Invocation_Flag::SEND_CAPS) | (1u << 23);
    const Word buffer_sent = Flag_Bit(Invocation_Flag::SEND_BUFFER);
    ASSERT_TRUE(Vorn::Server::Defer(context, 1, Held(7, 51, words)));
    ASSERT_TRUE(Vorn::Server::Defer(context, 1, Held(7, 0, words))); // no reply cap: left out
    // Caps 0 and 1 are null, and the two 9s lie past the last sent one, so this call still counts
    // as plain.
    ASSERT_TRUE(Vorn::Server::Defer(context, 1, Held(8, 52, caps_sent, {0, 0, 9, 9})));
    // Cap 1 is sent and is not null, so the plain flag must be 0. The next call gets 0 as well,
    // because it sends a buffer.
    ASSERT_TRUE(Vorn::Server::Defer(context, 1, Held(8, 53, caps_sent, {0, 6, 0, 0})));
    ASSERT_TRUE(Vorn::Server::Defer(context, 1, Held(9, 54, buffer_sent)));

    R::Buffer_Stream out;
    R::Named_Caps named;
    R::Write_State_Header(out, named, true);
    const Bytes state(out.Bytes().begin(), out.Bytes().end());

    // The identifiers in use belong to the whole process and grow from test to test, so the
    // expected block is built from the live set and not from fixed numbers.
    Bytes expected =
        Words({0x5245504C, 2, static_cast<std::uint32_t>(Vorn::Server::In_Use().size())});
    for (Vorn::Server::Identifier identifier : Vorn::Server::In_Use())
        Put(expected, identifier);
    // Two names: the writer's own comes first with index 1, then the program's Create_Endpoint
    // with index 2. The closing 4 counts the held calls, five deferred less the one without a
    // reply cap.
    expected = expected + Words({2, 1, 15}) + Text("Cap_Set_Service") + Words({1}) +
               Words({1, 15}) + Text("Create_Endpoint") + Words({2}) + Words({4});
    // Stops the test before the iterators below could run past the end of a state that is too
    // short.
    ASSERT_GE(state.size(), expected.size());
    EXPECT_EQ(Bytes(state.begin(), state.begin() + static_cast<long>(expected.size())), expected);
    ASSERT_EQ(state.size(), expected.size() + 4 * 66 + 7);
    EXPECT_EQ(Bytes(state.end() - 7, state.end()), Text("PROGRAM"));
    // The first call whole; then the plain flags: caps past the last sent one do not count.
    const auto call = [&](int i) {
        return Bytes(state.begin() + static_cast<long>(expected.size()) + 66 * i,
                     state.begin() + static_cast<long>(expected.size()) + 66 * (i + 1));
    };
    // The control word of the first call, taken apart: byte 9 is the SEND_WORDS flag, and the last
    // six are the fields 3, 7, 5, 2, 3 and 20 that were shifted into it above.
    const Bytes control = {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 3, 7, 5, 2, 3, 20};
    EXPECT_EQ(call(0), Words({0x05FB9C08, 0x10C1BF05, 7}) + control +
                           Words({100, 101, 102, 103, 104, 105, 106, 107}) + Bytes{1});
    EXPECT_EQ(call(1).back(), 1);
    EXPECT_EQ(call(2).back(), 0);
    EXPECT_EQ(call(3).back(), 0);
    // Writing also fills the caller's list, with the same names in the same order as the indexes
    // in the state.
    EXPECT_EQ(named.Named_Cap_Vectors.size(), 2u);
    EXPECT_EQ(R::Named_Cap(named, "Cap_Set_Service"), 21u);

    // Read back without a cap set: the names are dropped, the calls come back bare.
    Memory_Stream in(state);
    R::Named_Caps read_named;
    std::vector<Invocation_Record> calls;
    // The result is false here, where two of the four calls carry a plain flag of 0; the state
    // with a single plain call gives true in the next test.
    EXPECT_FALSE(R::Read_State_Header(in, nullptr, read_named, calls));
    EXPECT_TRUE(read_named.Named_Cap_Vectors.empty());
    EXPECT_EQ(in.Rest(), Text("PROGRAM"));
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].Control, words);
    EXPECT_EQ(calls[0].Identifier, 7u);
    EXPECT_EQ(calls[0].Endpoint(), 0x10C1BF05'05FB9C08u);
    EXPECT_EQ(calls[0].Data[7], 107u);
    EXPECT_EQ(calls[2].Control, caps_sent);
    // Caps and buffer addresses mean something only in the process that held them, so the reader
    // must give zeros and not the old numbers.
    for (const Invocation_Record& c : calls) {
        EXPECT_EQ(c.Reply_Cap, 0u);
        EXPECT_EQ(c.Capability, 0u);
        EXPECT_EQ(c.Caps, (std::array<Cap, 4>{}));
        EXPECT_EQ(c.Buffer_Address, 0u);
        EXPECT_EQ(c.Buffer_Length, 0u);
    }

    // With a cap set, each name takes the cap at its index.
    Fake::Queue({.Caps = {61, 62, 63, 64}}); // the set's method caps
    // Replies are queued in the order in which the read will enter the kernel: the method caps,
    // then one cap for each name.
    Fake::Queue({.Caps = {121}});
    Fake::Queue({.Caps = {122}});
    R::Cap_Set_Client set(60);
    Memory_Stream again(state);
    const std::size_t before = Fake::Entries().size();
    R::Read_State_Header(again, &set, read_named, calls);
    ASSERT_EQ(read_named.Named_Cap_Vectors.size(), 2u);
    EXPECT_EQ(R::Named_Cap(read_named, "Cap_Set_Service"), 121u);
    EXPECT_EQ(R::Named_Cap(read_named, "Create_Endpoint"), 122u);
    // Two names make three entries, the first being the fetch of the method caps. Get_Cap then
    // goes to 62, the second of them, with the name's index in word 0: index 1 brings back 121 and
    // index 2 brings back 122.
    ASSERT_EQ(Fake::Entries().size(), before + 3);
    EXPECT_EQ(Fake::Entries()[before + 1].Record.Capability, 62u); // Get_Cap
    EXPECT_EQ(Fake::Entries()[before + 1].Record.Data[0], 1u);
    EXPECT_EQ(Fake::Entries()[before + 2].Record.Data[0], 2u);
    EXPECT_EQ(again.Rest(), Text("PROGRAM"));
}

TEST_F(State_Stream_Test, AStreamThatIsNoSuchStateIsRefusedWithBadState) {
    // Each case starts from fresh parts, so a change cannot leak into the next one.
    const auto with = [](auto change) {
        Parts p;
        change(p);
        return p.All();
    };
    // One case cuts 10 bytes off the end of this: the program's byte, the plain flag and the last
    // two data words of the call.
    const Bytes whole = Parts().All();
    struct Case {
        const char* what;
        Bytes state;
        const char* message;
    };
    // Counts are read as signed: 0xFFFFFFFF is -1 and is refused as negative, while 0x7FFFFFFF is
    // the largest positive count, passes that check and must fail because the stream runs out.
    const std::vector<Case> cases = {
        {"nothing", {}, "the state ends early"},
        {"another magic", with([](Parts& p) {
             p.Head = Words({0x5245504D, 2});
         }),
         "not a state that it can read"},
        {"version 1", with([](Parts& p) {
             p.Head = Words({0x5245504C, 1});
         }),
         "not a state that it can read"},
        {"version 3", with([](Parts& p) {
             p.Head = Words({0x5245504C, 3});
         }),
         "not a state that it can read"},
        {"a negative identifier count", with([](Parts& p) { p.Identifiers = Words({0xFFFFFFFF}); }),
         "a negative identifier count"},
        {"more identifiers than the stream holds",
         Words({0x5245504C, 2, 0x7FFFFFFF, 900001, 900002}), "the state ends early"},
        {"identifier 0", with([](Parts& p) {
             p.Identifiers = Words({1, 0});
         }),
         "identifier 0 in the state"},
        {"a negative named-cap count", with([](Parts& p) { p.Named = Words({0x80000000}); }),
         "a negative named-cap count"},
        {"a name from index 0", with([](Parts& p) {
             // Indexes 0 to 1 span two characters, hence NN: the bytes agree with the bounds, and
             // only the first index is at fault.
             p.Named = Words({1, 0, 1}) + Text("NN") + Words({1});
         }),
         "a name's first index is below 1"},
        {"a name longer than the stream", with([](Parts& p) {
             p.Named = Words({1, 1, 0x7FFFFFFF}) + Text("N");
         }),
         "the state ends early"},
        {"a named cap at index 0", with([](Parts& p) {
             p.Named = Words({1, 1, 1}) + Text("N") + Words({0});
         }),
         "a named cap's index is below 1"},
        {"a negative held-call count", with([](Parts& p) { p.Calls = Words({0xFFFFFFFE}); }),
         "a negative held-call count"},
        {"more held calls than the stream holds",
         with([](Parts& p) { p.Calls = Words({0x7FFFFFFF}) + Call(Plain_Control, 1); }),
         "the state ends early"},
        {"a flag byte of 2",
         with([](Parts& p) { p.Calls = Words({1}) + Call(Control_With(4, 2), 1); }),
         "a held call's control word is not valid"},
        {"reserved bits of 4",
         with([](Parts& p) { p.Calls = Words({1}) + Call(Control_With(15, 4), 1); }),
         "a held call's control word is not valid"},
        {"a last sent word of 8",
         with([](Parts& p) { p.Calls = Words({1}) + Call(Control_With(16, 8), 1); }),
         "a held call's control word is not valid"},
        {"a last received cap of 4",
         with([](Parts& p) { p.Calls = Words({1}) + Call(Control_With(19, 4), 1); }),
         "a held call's control word is not valid"},
        {"an error code of 21",
         with([](Parts& p) { p.Calls = Words({1}) + Call(Control_With(20, 21), 1); }),
         "a held call's control word is not valid"},
        {"a plain flag of 2", with([](Parts& p) { p.Calls = Words({1}) + Call(Plain_Control, 2); }),
         "a held call's plain flag is not valid"},
        {"a call cut short", Bytes(whole.begin(), whole.end() - 10), "the state ends early"},
    };
    for (const Case& c : cases) {
        Memory_Stream in(c.state);
        R::Named_Caps named;
        std::vector<Invocation_Record> calls;
        // A read that returns is a failure, and an exception of another type is not caught here
        // and fails the test too.
        try {
            R::Read_State_Header(in, nullptr, named, calls);
            ADD_FAILURE() << c.what << ": read";
        } catch (const R::Bad_State& refused) {
            EXPECT_EQ(std::string(refused.what()), std::string("Vorn.Replacement: ") + c.message)
                << c.what;
        }
    }

    // A version that is not 2 is refused before the identifiers are taken into use, and an
    // identifier block cut short takes none of them.
    const auto in_use = Vorn::Server::In_Use();
    // The first state has a complete identifier block behind a wrong version; the second promises
    // two identifiers and holds one. Neither number occurs elsewhere in these tests, so one taken
    // by mistake would show in the comparison with the set copied above.
    for (const Bytes& state :
         {Words({0x5245504C, 3, 1, 950001}), Words({0x5245504C, 2, 2, 950002})}) {
        Memory_Stream in(state);
        R::Named_Caps named;
        std::vector<Invocation_Record> calls;
        EXPECT_THROW(R::Read_State_Header(in, nullptr, named, calls), R::Bad_State);
    }
    EXPECT_EQ(Vorn::Server::In_Use(), in_use);

    // The state the cases spoil reads: its call is plain, the program's byte is left.
    Memory_Stream in(whole);
    R::Named_Caps named;
    std::vector<Invocation_Record> calls;
    EXPECT_TRUE(R::Read_State_Header(in, nullptr, named, calls));
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(in.Rest(), Text("P"));
    EXPECT_EQ(Vorn::Server::In_Use().count(900002), 1u);
    // At least and not equal, since identifiers taken earlier in the process may already have
    // raised it.
    EXPECT_GE(Vorn::Server::Last_Given(), 900002u);
}

TEST_F(State_Stream_Test, NamedCapsAreFoundByExactNameFirstEntryFirst) {
    R::Named_Caps caps;
    R::Add_Named_Cap(caps, "Target", 5);
    // A second entry under the same name is kept, not merged or refused; lookup stops at the
    // first, so 5 is found and 6 is not.
    R::Add_Named_Cap(caps, "Target", 6);
    R::Add_Named_Cap(caps, "", 7);
    EXPECT_EQ(R::Named_Cap(caps, "Target"), 5u);
    // Case counts, and a name that is not found gives the null cap 0.
    EXPECT_EQ(R::Named_Cap(caps, "target"), 0u);
    EXPECT_EQ(R::Named_Cap(caps, ""), 7u);
    EXPECT_EQ(R::Named_Cap(caps, "Other"), 0u);

    // The program's caps join a list after what it has: not those it names, not null ones.
    R::Add_Named_Cap("Target", 8);
    R::Add_Named_Cap("Create_Endpoint", 0);
    R::Add_Named_Cap("Cap_Set_Service", 9);
    R::Add_Program_Caps(caps);
    // Three entries were there and one joins: Target is already named, Create_Endpoint is null, so
    // only Cap_Set_Service is added, at position 3.
    ASSERT_EQ(caps.Named_Cap_Vectors.size(), 4u);
    EXPECT_EQ(caps.Named_Cap_Vectors[3].Name, "Cap_Set_Service");
    EXPECT_EQ(caps.Named_Cap_Vectors[3].Cap, 9u);
}

TEST_F(State_Stream_Test, ABufferGrowsByDoublingOrToWhatIsNeededAndIsOnlyWritten) {
    R::Buffer_Stream small;
    const Bytes ten(10, 1), more(5000, 2), large(10000, 3);
    // The first 10 bytes bring a capacity of 4096. The next write needs 5010, and one doubling to
    // 8192 covers it.
    small.Write(ten);
    EXPECT_EQ(small.Capacity(), 4096u);
    small.Write(more);
    EXPECT_EQ(small.Capacity(), 8192u);
    EXPECT_EQ(small.Length(), 5010u);
    // Bytes 9 and 10 sit on either side of the seam between the two writes, so growth must have
    // kept the old bytes and appended the new ones right after them.
    EXPECT_EQ(small.Bytes()[9], 1);
    EXPECT_EQ(small.Bytes()[10], 2);
    R::Buffer_Stream big;
    big.Write(large);
    // Here the single write needs more than 8192, so the capacity becomes exactly what is needed.
    EXPECT_EQ(big.Capacity(), 10000u);

    std::array<std::uint8_t, 4> item{};
    try {
        small.Read(item);
        ADD_FAILURE() << "a buffer was read";
    } catch (const Vorn::Program_Error& e) {
        EXPECT_STREQ(e.what(), "Vorn.Replacement: a buffer is only written");
    }
    R::Discard_Stream discard;
    // There is nothing to compare afterwards; the write only has to return without an exception.
    discard.Write(large);
    try {
        discard.Read(item);
        ADD_FAILURE() << "a discard stream was read";
    } catch (const Vorn::Program_Error& e) {
        EXPECT_STREQ(e.what(), "Vorn.Replacement: nothing to read");
    }
}

} // namespace

// Last: the spoilt states below leave stray identifiers in use.
TEST_F(State_Stream_Test, SpoiltStatesAreReadOrRefusedNeverAnythingElse) {
    Parts parts;
    // One plain call and one that is not, so the spoiling can reach both kinds.
    parts.Calls = Words({2}) + Call(Plain_Control, 1) + Call(Plain_Control, 0);
    const Bytes whole = parts.All();
    // The seed is fixed, so a failing round comes back on every run.
    std::uint32_t seed = 12345;
    const auto next = [&seed] {
        // Unsigned arithmetic wraps by definition. The low bits of such a generator repeat after
        // short cycles, so the lowest 8 are dropped.
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    int refused = 0;
    for (int round = 0; round < 5000; ++round) {
        Bytes state = whole;
        // One to three bytes change. The new value is drawn before the position, because the right
        // side of an assignment is evaluated first since C++17, so the sequence is the same with
        // every compiler.
        for (int changes = 1 + static_cast<int>(next() % 3); changes > 0; --changes)
            state[next() % state.size()] = static_cast<std::uint8_t>(next());
        // About one state in four is also cut, to a length between 0 and one byte less than the
        // whole.
        if (next() % 4 == 0)
            state.resize(next() % state.size());
        Memory_Stream in(state);
        R::Named_Caps named;
        std::vector<Invocation_Record> calls;
        try {
            R::Read_State_Header(in, nullptr, named, calls);
            // The whole state is 174 bytes and three calls alone would take 3 * 66 = 198, so no
            // change to the counts can honestly yield a third call.
            EXPECT_LE(calls.size(), 2u);
        } catch (const R::Bad_State&) {
            ++refused;
        }
    }
    // Shows that the changes really do reach checked fields; a round that reads is fine too, as
    // when only a data word was altered.
    EXPECT_GT(refused, 0);
}
