// The system-call layer against the scripted kernel: what each builder puts on the wire, the
// local errors that keep a record from the kernel, and how replies are read.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "library/devices/port_io.hpp"
#include "library/kernel/errors.hpp"
#include "library/kernel/invocation.hpp"
#include "library/kernel/system_calls.hpp"
#include "library/kernel/system_calls_client.hpp"
#include "library/kernel/system_calls_own_bank.hpp"
#include "library/kernel/system_calls_server.hpp"
#include "platform/entry/fake_entry.hpp"

namespace {

namespace SC = Vorn::System_Calls;
namespace Fake = Vorn::Fake_Entry;
using Vorn::Invocation::Cap;
using Vorn::Invocation::Error_Kind;
using Vorn::Invocation::Invocation_Flag;
using Vorn::Invocation::Invocation_Record;
using Vorn::Invocation::Word;

constexpr std::uint32_t Code(Error_Kind e) {
    return static_cast<std::uint32_t>(e);
}

// The record keeps addresses as a Word, so an expected address must go through the same narrowing
// before the two are compared.
Word Address(const void* p) {
    return static_cast<Word>(reinterpret_cast<std::uintptr_t>(p));
}

// Compares every byte of the two records, so a change in a field that no test names is noticed
// too.
bool Same(const Invocation_Record& a, const Invocation_Record& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Gives each test a reset fake kernel and one 4096-byte array, used as the invoke buffer and
// handed to the fake as its default buffer. The 0xEE fill makes bytes that were written stand out
// from those left alone.
class System_Calls : public ::testing::Test {
  protected:
    void SetUp() override {
        Fake::Reset();
        buffer.fill(0xEE);
        SC::Use_Buffer(buffer.data(), buffer.size());
        Fake::Set_Default_Buffer(buffer);
    }
    void TearDown() override {
        // The array goes away with the fixture, so the layer must not keep pointing at it.
        SC::Use_Buffer(nullptr, 0);
        Fake::Reset();
    }
    std::array<std::uint8_t, 4096> buffer{};
};

// Records that cannot be built are marked and never reach the kernel, unchanged by the try.
struct Local_Case {
    const char* name;
    // Runs on a record already initialized to send on cap 9.
    std::function<void(Invocation_Record&)> build;
    Error_Kind error;
    int words;      // sent words left in the record
    Word last_word; // data word 7 afterwards
};

// Each case overfills a record in one way, then checks the error, what stayed in the record, and
// that invoking it changes nothing. The builders do not throw here, unlike those that are handed a
// single argument out of range.
TEST_F(System_Calls, LimitsAreLocalErrorsThatSkipTheKernel) {
    // Makes a builder that sends n words counting up from 100, so the eighth is 107; the ninth is
    // refused and must not replace it.
    auto words = [](int n) {
        return [n](Invocation_Record& r) {
            for (int i = 0; i < n; ++i)
                SC::Send_Word(r, 100 + i);
        };
    };
    std::vector<Local_Case> cases = {
        {"ninth word", words(9), Error_Kind::TOO_MANY_WORDS, 8, 107},
        {"64-bit value at word 7",
         [&](Invocation_Record& r) {
             words(7)(r);
             // The low half still takes word 7 before the high half finds no room, so 8 words
             // remain. The two id cases below place both halves or none.
             SC::Send_Word_64(r, 0x11111111'22222222);
         },
         Error_Kind::TOO_MANY_WORDS, 8, 0x22222222},
        {"object id at word 7 places neither half",
         [&](Invocation_Record& r) {
             words(7)(r);
             SC::Send_Object_Id(r, 0x11111111'22222222);
         },
         Error_Kind::TOO_MANY_WORDS, 7, 0},
        {"endpoint at word 7 places neither half",
         [&](Invocation_Record& r) {
             words(7)(r);
             SC::Send_Endpoint(r, 0x11111111'22222222);
         },
         Error_Kind::TOO_MANY_WORDS, 7, 0},
        {"fifth cap",
         [](Invocation_Record& r) {
             for (Cap c = 1; c <= 5; ++c)
                 SC::Send_Cap(r, c);
         },
         Error_Kind::TOO_MANY_CAPABILITIES, 0, 0},
        {"caps beyond those the record holds",
         [](Invocation_Record& r) {
             SC::Send_Cap(r, 1);
             std::array<Cap, 4> more{2, 3, 4, 5};
             // One cap held plus four more makes five. The caps are refused rather than split, and
             // the empty entry list shows that no part went out first.
             SC::Send_Caps(r, more);
         },
         Error_Kind::TOO_MANY_CAPABILITIES, 0, 0},
        {"item that outgrows the buffer",
         [](Invocation_Record& r) {
             SC::Start_Items(r);
             // This item takes 4 + 4000 bytes; the next needs 4 + 100, and 4004 + 104 = 4108 is
             // more than 4096.
             SC::Send_Text_Item(r, std::string(4000, 'a'));
             SC::Send_Text_Item(r, std::string(100, 'b'));
         },
         Error_Kind::BUFFER_TOO_SMALL, 0, 0},
        {"no invoke buffer",
         [](Invocation_Record& r) {
             SC::Use_Buffer(nullptr, 0);
             SC::Send_Text(r, "x");
         },
         Error_Kind::NO_INVOKE_BUFFER, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The last case takes the buffer away, so it is registered anew for each case and their
        // order does not matter.
        SC::Use_Buffer(buffer.data(), buffer.size());
        Fake::Reset();
        Invocation_Record r;
        SC::Initialize_Send(r, 9);
        c.build(r);
        EXPECT_TRUE(Vorn::Invocation::Failed(r));
        EXPECT_EQ(Vorn::Invocation::Error_Field(r), Code(c.error));
        // Marking a local error also clears the cap, here from 9 to 0. The error together with cap
        // 0 is what makes Invoke_Capability leave the record alone.
        EXPECT_EQ(r.Capability, 0u);
        EXPECT_EQ(Vorn::Invocation::Sent_Word_Count(r), c.words);
        EXPECT_EQ(r.Data[7], c.last_word);
        Invocation_Record before = r;
        SC::Invoke_Capability(r);
        EXPECT_TRUE(Fake::Entries().empty());
        EXPECT_TRUE(Same(before, r));
    }
}

// Six words leave just enough room for the pair: the low half goes to word 6 and the high half to
// word 7.
TEST_F(System_Calls, ObjectIdWithRoomForBothWords) {
    Invocation_Record r;
    SC::Initialize_Send(r, 9);
    for (int i = 0; i < 6; ++i)
        SC::Send_Word(r, i);
    SC::Send_Object_Id(r, 0xAAAA0001'BBBB0002);
    EXPECT_FALSE(Vorn::Invocation::Failed(r));
    EXPECT_EQ(r.Data[6], 0xBBBB0002u);
    EXPECT_EQ(r.Data[7], 0xAAAA0001u);
    // Bit 9 says words are sent, and the field at bit 17 holds the last index, 7, for eight words.
    EXPECT_EQ(r.Control, 0x190u | (1u << 9) | (7u << 17));
}

// Caps in parts of four: every part but the caller's record is CONTINUED and sent at once.
TEST_F(System_Calls, SendCapsSplitsIntoContinuedParts) {
    struct Case {
        int caps;
        std::size_t parts;
        int left;
    };
    // The last one to four caps stay behind: 8 caps give one part and four left, not two parts and
    // an empty record, while 9 give two parts and one left.
    for (Case c : {Case{4, 0, 4}, Case{5, 1, 1}, Case{8, 1, 4}, Case{9, 2, 1}}) {
        SCOPED_TRACE(c.caps);
        Fake::Reset();
        std::vector<Cap> caps;
        for (int i = 0; i < c.caps; ++i)
            caps.push_back(50 + i);
        Invocation_Record r;
        SC::Initialize_Send(r, 7);
        SC::Send_Caps(r, caps);
        ASSERT_EQ(Fake::Entries().size(), c.parts);
        for (std::size_t p = 0; p < c.parts; ++p) {
            const auto& part = Fake::Entries()[p].Record;
            // The fields spell a plain send with four caps (3 at bit 23) and bit 13 for a part
            // that is continued.
            EXPECT_EQ(part.Control, 0x1802990u);
            EXPECT_EQ(part.Capability, 7u);
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(part.Caps[k], caps[p * 4 + k]);
        }
        EXPECT_FALSE(Vorn::Invocation::Failed(r));
        ASSERT_EQ(Vorn::Invocation::Sent_Cap_Count(r), c.left);
        for (int k = 0; k < c.left; ++k)
            EXPECT_EQ(r.Caps[k], caps[c.parts * 4 + k]);
    }
}

// Nine caps need two parts before the remainder. The first part is answered with CLOSED, so the
// second must not go out, and the caller's record takes over that code.
TEST_F(System_Calls, FailedPartStopsTheRestAndKeepsItsCode) {
    Fake::Queue({.Error = Code(Error_Kind::CLOSED)});
    std::array<Cap, 9> caps{1, 2, 3, 4, 5, 6, 7, 8, 9};
    Invocation_Record r;
    SC::Initialize_Send(r, 7);
    SC::Send_Caps(r, caps);
    EXPECT_EQ(Fake::Entries().size(), 1u);
    EXPECT_EQ(Vorn::Invocation::Error_Code(r), Code(Error_Kind::CLOSED));
    EXPECT_EQ(Vorn::Invocation::Sent_Cap_Count(r), 0);
    // The caller's record is not sent on cap 0, where the kernel would replace the code.
    SC::Invoke_Capability(r);
    EXPECT_EQ(Fake::Entries().size(), 1u);
    EXPECT_EQ(Vorn::Invocation::Error_Code(r), Code(Error_Kind::CLOSED));
}

// An error alone does not keep a record from the kernel. This one carries an error meant for the
// other side and still has its cap, 12, so it is sent.
TEST_F(System_Calls, ErrorRepliesOnACapStillGoToTheKernel) {
    Invocation_Record r;
    SC::Initialize_Reply(r, 12);
    SC::Send_Error(r, Error_Kind::EXCEPTION_RAISED);
    SC::Invoke_Capability(r);
    ASSERT_EQ(Fake::Entries().size(), 1u);
    // Bit 6 makes it a reply, bit 3 marks the error, and the code 18 sits in the top five bits.
    EXPECT_EQ(Fake::Entries()[0].Record.Control, 0x40u | (1u << 3) | (18u << 27));
    EXPECT_EQ(Fake::Entries()[0].Record.Capability, 12u);
}

// An item is a 4-byte count, its bytes, and zeros up to the next multiple of four. The count
// leaves the padding out: "hello" is stored as 5 but takes 4 + 5 + 3 = 12 bytes.
TEST_F(System_Calls, ItemListsArePaddedToFourBytes) {
    Invocation_Record r;
    SC::Initialize_Send(r, 3);
    SC::Start_Items(r);
    SC::Send_Text_Item(r, "hello");
    EXPECT_EQ(r.Buffer_Length, 12u);
    SC::Send_Storage_Item(r, {});
    // An empty item still takes its 4-byte count, which moves the length from 12 to 16.
    EXPECT_EQ(r.Buffer_Length, 16u);
    const std::uint8_t three[] = {1, 2, 3};
    SC::Send_Storage_Item(r, three);
    EXPECT_EQ(r.Buffer_Length, 24u);
    SC::Invoke_Capability(r);
    ASSERT_EQ(Fake::Entries().size(), 1u);
    std::vector<std::uint8_t> expected = {5, 0, 0, 0, 'h', 'e', 'l', 'l', 'o', 0, 0, 0,
                                          0, 0, 0, 0, 3,   0,   0,   0,   1,   2, 3, 0};
    EXPECT_EQ(Fake::Entries()[0].Buffer, expected);
    EXPECT_EQ(Fake::Entries()[0].Record.Buffer_Address, Address(buffer.data()));

    // Read back as a received list: the record as it was sent describes the same bytes.
    r = Fake::Entries()[0].Record;
    auto item = SC::Get_Buffer_Item(r, 1);
    EXPECT_EQ(std::string(item.Bytes().begin(), item.Bytes().end()), "hello");
    // An empty item is present with length 0, which sets it apart from numbers outside the list.
    // Items count from 1, so 0 and 4 are absent.
    EXPECT_TRUE(SC::Get_Buffer_Item(r, 2).Present());
    EXPECT_EQ(SC::Get_Buffer_Item(r, 2).Length, 0u);
    EXPECT_EQ(SC::Get_Buffer_Item(r, 3).Length, 3u);
    EXPECT_FALSE(SC::Get_Buffer_Item(r, 4).Present());
    EXPECT_FALSE(SC::Get_Buffer_Item(r, 0).Present());
}

// Counts come from the other side: an item that runs past what is there is no item.
TEST_F(System_Calls, BufferItemsNeverReachPastTheBuffer) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        Word claimed_length; // BUFFER_LENGTH of the record; 0: the bytes' own length
        int item;
        bool present;
    };
    std::vector<Case> cases = {
        {"second item runs past", {1, 0, 0, 0, 'a', 0, 0, 0, 9, 0, 0, 0, 'b'}, 0, 2, false},
        {"first item intact", {1, 0, 0, 0, 'a', 0, 0, 0, 9, 0, 0, 0, 'b'}, 0, 1, true},
        {"count that would wrap", {0xFD, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4}, 0, 1, false},
        {"length beyond the invoke buffer", {0x00, 0x20, 0, 0}, 0x10000, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::copy(c.bytes.begin(), c.bytes.end(), buffer.begin());
        Invocation_Record r{};
        SC::Send_Buffer(r, c.claimed_length ? c.claimed_length : static_cast<Word>(c.bytes.size()),
                        buffer.data(), false);
        EXPECT_EQ(SC::Get_Buffer_Item(r, c.item).Present(), c.present);
    }
}

TEST_F(System_Calls, CopyTextPrefersTheReplyBuffer) {
    std::array<char, 16> target{};
    // A reply that brings a buffer: its bytes, whatever length is asked.
    Fake::Queue({.Buffer = std::vector<std::uint8_t>{'a', 'b', 'c'}});
    Invocation_Record r;
    SC::Initialize_Send(r, 4);
    SC::Receive_Buffer(r);
    SC::Invoke_Capability(r);
    EXPECT_EQ(SC::Copy_Text(r, 100, target), 3u);
    EXPECT_EQ(std::string(target.data(), 3), "abc");
    // Asking for 1 still gives 3, because the length argument counts only when no buffer came.
    EXPECT_EQ(SC::Copy_Text(r, 1, target), 3u);

    // No buffer came: the invoke buffer, up to length, the buffer's end or the target's.
    std::memcpy(buffer.data(), "hello world, and more", 21);
    Invocation_Record plain;
    SC::Initialize_Send(plain, 4);
    EXPECT_EQ(SC::Copy_Text(plain, 5, target), 5u);
    EXPECT_EQ(std::string(target.data(), 5), "hello");
    // Of the 1000 asked for, the 16 characters of the target set the limit.
    EXPECT_EQ(SC::Copy_Text(plain, 1000, target), target.size());
    EXPECT_EQ(SC::Copy_Text(plain, 0, target), 0u);
    EXPECT_EQ(SC::Copy_Text(plain, -3, target), 0u);

    // A reply whose length claims more than the invoke buffer holds.
    std::vector<char> big(8192);
    Invocation_Record liar{};
    SC::Send_Buffer(liar, 0x100000, buffer.data() + 4000, false);
    // The buffer starts at offset 4000, so 4096 - 4000 = 96 bytes are really there, whatever the
    // record claims. The storage copy below is cut in the same way although its target has room
    // for 200.
    EXPECT_EQ(SC::Copy_Text(liar, 0, big), 96u);
    std::array<std::uint8_t, 200> bytes{};
    EXPECT_EQ(SC::Copy_Storage_Array(liar, bytes), 96u);
}

// Data words and caps count only when the flag and the last index say they were sent. The arrays
// are filled beforehand so that a reader ignoring either would return something other than 0.
TEST_F(System_Calls, ReadersGiveZeroForWhatWasNotSent) {
    Invocation_Record r{};
    r.Data = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(SC::Get_Word_32(r, 0), 0u);
    EXPECT_EQ(SC::Get_Word_64(r, 0), 0u);
    Vorn::Invocation::Set_Flag(r, Invocation_Flag::SEND_WORDS);
    Vorn::Invocation::Set_Last_Sent_Word(r, 2);
    EXPECT_EQ(SC::Get_Word_32(r, 2), 3u);
    EXPECT_EQ(SC::Get_Word_32(r, 3), 0u);
    EXPECT_EQ(SC::Get_Word_32(r, -1), 0u);
    EXPECT_EQ(SC::Get_Word_64(r, 2), 3u); // high half not sent
    Vorn::Invocation::Set_Last_Sent_Word(r, 7);
    // The high half of a pair at word 7 wraps round to word 0, which holds 1; the low half is the
    // 8 in word 7.
    EXPECT_EQ(SC::Get_Word_64(r, 7), 0x00000001'00000008u);
    EXPECT_EQ(SC::Get_Integer_32(r, 0), 1);

    std::array<Cap, 3> caps{};
    EXPECT_EQ(SC::Copy_Received_Caps(r, 0, caps), 0u);
    r.Caps = {21, 22, 23, 24};
    Vorn::Invocation::Set_Flag(r, Invocation_Flag::SEND_CAPS);
    Vorn::Invocation::Set_Last_Sent_Cap(r, 3);
    // Starting at cap 2 of four leaves two to copy, although the target has three slots.
    EXPECT_EQ(SC::Copy_Received_Caps(r, 2, caps), 2u);
    EXPECT_EQ(caps[0], 23u);
    EXPECT_EQ(caps[1], 24u);
    EXPECT_EQ(SC::Copy_Received_Caps(r, 0, caps), 3u);
    // A negative start raises here, while a negative word index above just reads as 0.
    EXPECT_THROW(SC::Copy_Received_Caps(r, -1, caps), Vorn::Range_Error);
}

TEST_F(System_Calls, InvocationRecordHelpers) {
    Invocation_Record r{};
    r.Data = {10, 2, 3, 4, 5, 6, 7, 80};
    // The high half wraps to word 0: 80 in word 7 is 0x50 and 10 in word 0 is 0x0A. No send flag
    // is set, so this reader does not ask for one, while Sent_Word on the next line gives 0.
    EXPECT_EQ(Vorn::Invocation::Get_Object_Id(r, 7), 0x0000000A'00000050u);
    EXPECT_EQ(Vorn::Invocation::Sent_Word(r, 0), 0u);

    SC::Initialize_Send(r, 5);
    Vorn::Invocation::Set_Last_Recv_Word(r, 5);
    SC::Send_Cap(r, 3);
    SC::Send_Buffer(r, 4, buffer.data(), true);
    // Turns the request into an error record: the words become the code and its three details, 11,
    // 7, 8 and 9, the cap and the buffer are dropped, and the record no longer waits. The received
    // word index, 5, is left as it was.
    Vorn::Invocation::Set_Error(r, Error_Kind::INVALID_OBJECT, 7, 8, 9);
    EXPECT_EQ(Vorn::Invocation::Sent_Word_Count(r), 4);
    EXPECT_EQ(Vorn::Invocation::Sent_Word(r, 0), 11u);
    EXPECT_EQ(Vorn::Invocation::Sent_Word(r, 3), 9u);
    EXPECT_EQ(Vorn::Invocation::Sent_Cap_Count(r), 0);
    EXPECT_EQ(Vorn::Invocation::Sent_Buffer_Length(r), 0u);
    EXPECT_FALSE(Vorn::Invocation::Waiting(r));
    EXPECT_EQ(Vorn::Invocation::Last_Recv_Word(r), 5);
    EXPECT_EQ(Vorn::Invocation::Error_Code(r), 11u);

    std::array<char, 12> scratch{};
    EXPECT_EQ(Vorn::Invocation::Image(20, scratch), "TOO_MANY_WORDS");
    // A code without a name is written as its number, for which the caller's scratch array gives
    // the room.
    EXPECT_EQ(Vorn::Invocation::Image(27, scratch), "27");
}

TEST_F(System_Calls, RequestCountsAndFaultyArguments) {
    Invocation_Record r;
    SC::Initialize_Send(r, 1);
    SC::Receive_Words(r, 8);
    // Eight words are asked for as last index 7 at bit 20, with bit 10 as the flag; a count of 0
    // has no last index, so it clears the flag instead.
    EXPECT_EQ(r.Control, 0x190u | (1u << 10) | (7u << 20));
    SC::Receive_Words(r, 0);
    EXPECT_FALSE(Vorn::Invocation::Has_Flag(r, Invocation_Flag::RECV_WORDS));
    EXPECT_THROW(SC::Receive_Words(r, 9), Vorn::Range_Error);
    EXPECT_THROW(SC::Receive_Caps(r, 5), Vorn::Range_Error);
    EXPECT_THROW(SC::Send_Storage_Offset(r, -1), Vorn::Range_Error);
    // Text that is too long is an index error, while an array of the same size below is a range
    // error; callers that catch one do not catch the other.
    EXPECT_THROW(SC::Send_Text(r, std::string(4097, 'x')), Vorn::Index_Error);
    std::vector<std::uint8_t> big(4097);
    EXPECT_THROW(SC::Send_Storage_Array(r, big, false), Vorn::Range_Error);
    std::array<Cap, 5> five{};
    // A page holds at most four caps, so a target of five is refused before any request is made.
    EXPECT_THROW(SC::Get_Page(1, 0, five), Vorn::Range_Error);
    EXPECT_TRUE(Fake::Entries().empty());
}

TEST_F(System_Calls, InvokeKeepsWithinTheRecord) {
    std::array<Word, 9> nine{};
    std::array<Cap, 5> five{};
    std::array<Word, 9> nine_out{};
    EXPECT_THROW(SC::Invoke_Blocking_Send(3, nine), Vorn::Range_Error);
    EXPECT_THROW(SC::Invoke_Blocking_Send(3, {}, five), Vorn::Range_Error);
    EXPECT_THROW(SC::Invoke_Blocking_Send(3, {}, {}, nine_out), Vorn::Range_Error);
    // 15 is not accepted as a flag, and it is refused before a record goes out.
    EXPECT_THROW(SC::Invoke(3, {static_cast<Invocation_Flag>(15)}), Vorn::Invalid_Data_Error);
    EXPECT_TRUE(Fake::Entries().empty());

    // The reply does not match the targets on purpose: three words for two places, and one cap for
    // two.
    Fake::Queue({.Words = {31, 32, 33}, .Caps = {41}});
    std::array<Word, 2> words{7, 8};
    std::array<Cap, 1> caps{9};
    std::array<Word, 2> words_out{};
    std::array<Cap, 2> caps_out{0, 77};
    auto reply = SC::Invoke_Blocking_Send(3, words, caps, words_out, caps_out);
    ASSERT_EQ(Fake::Entries().size(), 1u);
    // Reads as two words sent and two wanted, one cap sent and two wanted. The single cap adds
    // only bit 11, since its last index is 0.
    EXPECT_EQ(Fake::Entries()[0].Record.Control, 0x190u | (1u << 9) | (1u << 17) | (1u << 10) |
                                                     (1u << 20) | (1u << 11) | (1u << 12) |
                                                     (1u << 25));
    EXPECT_EQ(words_out, (std::array<Word, 2>{31, 32}));
    // The second place got no cap and keeps its old 77, so a caller must set its targets
    // beforehand to tell the two apart.
    EXPECT_EQ(caps_out, (std::array<Cap, 2>{41, 77}));
    // The third word had no place in words_out but can still be read from the returned record.
    EXPECT_EQ(SC::Get_Word_32(reply, 2), 33u);
}

TEST_F(System_Calls, ClientResultsOnErrorReplies) {
    struct Case {
        const char* name;
        Fake::Reply reply;
        Word value;
        Cap cap;
    };
    std::vector<Case> cases = {
        {"a word and a cap", {.Words = {7}, .Caps = {12}}, 7, 12},
        {"nothing", {}, SC::Client::No_Value, 0},
        {"error reply with its code in word 0",
         {.Words = {11, 0, 0, 0}, .Caps = {12}, .Error = 11},
         SC::Client::No_Value,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fake::Reset();
        // One reply for each of the three calls below, which all have to read the same answer.
        Fake::Queue(c.reply);
        Fake::Queue(c.reply);
        Fake::Queue(c.reply);
        EXPECT_EQ(SC::Client::Get_Value(5, 1), c.value);
        EXPECT_EQ(SC::Client::Get_Capability(5, {1, 2}), c.cap);
        auto pair = SC::Server::Create_Endpoint(5, 1, 2, 3);
        EXPECT_EQ(pair.First, c.cap);
        // No case brings a second cap, so this stays 0 even when First is set.
        EXPECT_EQ(pair.Second, 0u);
    }
    const auto& entries = Fake::Entries();
    // The reset at the top of each pass drops earlier entries, so these three belong to the last
    // case.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].Record.Control, 0x190u | (1u << 9) | (1u << 10));
    EXPECT_EQ(entries[1].Record.Control, 0x190u | (1u << 9) | (1u << 17) | (1u << 12));
    EXPECT_EQ(entries[2].Record.Control, 0x2041290u);
    EXPECT_THROW(SC::Client::Get_Value(5, std::array<Word, 9>{}), Vorn::Range_Error);
}

// No replies are queued and the results are ignored; only the words sent matter. An id goes out
// low half first.
TEST_F(System_Calls, ServerEndpointWords) {
    SC::Server::Create_Endpoint(6, 0x01020304'05060708, 42);
    // The identifier is left out and goes out as 0, and the request takes the two-cap form, as its
    // control word below shows.
    SC::Server::Create_Receive_Cap(6, 0x0A0B0C0D'0E0F1011);
    SC::Server::Create_Receive_Cap(6);
    const auto& entries = Fake::Entries();
    ASSERT_EQ(entries.size(), 3u);
    auto words = [](const Invocation_Record& r) {
        std::vector<Word> w;
        Vorn::Invocation::For_Each_Sent_Word(r, [&](Word x) { w.push_back(x); });
        return w;
    };
    EXPECT_EQ(words(entries[0].Record), (std::vector<Word>{0x05060708, 0x01020304, 42}));
    EXPECT_EQ(words(entries[1].Record), (std::vector<Word>{0x0E0F1011, 0x0A0B0C0D, 0}));
    EXPECT_EQ(entries[1].Record.Control, 0x2041290u);
    EXPECT_EQ(words(entries[2].Record), (std::vector<Word>{0}));
}

// The request that fails is the second one, yet the answer 0 is kept and the second call adds no
// entries. That state outlives the test, so another test in the same process would get 0 without a
// request.
TEST_F(System_Calls, OwnBankIsAskedOnce) {
    Fake::Queue({.Caps = {40}});                         // entry 8 of cap 1
    Fake::Queue({.Error = Code(Error_Kind::NO_ACCESS)}); // the bank itself
    EXPECT_EQ(SC::Own_Bank::Cap(), 0u);
    EXPECT_EQ(SC::Own_Bank::Cap(), 0u);
    const auto& entries = Fake::Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].Record.Capability, 1u);
    // Three words and one wanted cap: word 1 is the entry and word 2 the number of caps asked for.
    EXPECT_EQ(entries[0].Record.Control, 0x390u | (2u << 17) | (1u << 12));
    EXPECT_EQ(entries[0].Record.Data[1], 8u);
    EXPECT_EQ(entries[0].Record.Data[2], 1u);
    EXPECT_EQ(entries[1].Record.Capability, 40u);
    EXPECT_EQ(entries[1].Record.Control, 0x190u | (1u << 12));
}

// Ten caps are fetched as 4, 4 and 2, so the third request starts at entry 8 and asks for two.
TEST_F(System_Calls, InterfaceCapsComeInPagesOfFour) {
    Fake::Queue({.Caps = {1, 2, 3, 4}});
    Fake::Queue({.Caps = {5, 6, 7, 8}});
    Fake::Queue({.Caps = {9}}); // one short: the last slot stays 0
    std::array<Cap, 10> caps{};
    // The 99s show that the missing last cap is written as 0 and not just left alone.
    caps.fill(99);
    SC::Get_Interface_Caps(3, caps);
    EXPECT_EQ(caps, (std::array<Cap, 10>{1, 2, 3, 4, 5, 6, 7, 8, 9, 0}));
    const auto& entries = Fake::Entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[2].Record.Data[1], 8u);
    EXPECT_EQ(entries[2].Record.Data[2], 2u);
    EXPECT_EQ(Vorn::Invocation::Last_Recv_Cap(entries[2].Record), 1);

    Fake::Queue({.Caps = {5}, .Error = 1});
    // The error reply also carries cap 5, which must not be taken for an answer.
    EXPECT_EQ(SC::Get_Interface_Cap(3, 0), 0u);
}

TEST_F(System_Calls, ExitNeverReturns) {
    // The status is checked first, so a negative one raises without even asking for the exit cap.
    EXPECT_THROW(SC::exit(-1), Vorn::Range_Error);
    EXPECT_TRUE(Fake::Entries().empty());
    Fake::Queue({.Caps = {33}}); // entry 10 of cap 1
    try {
        SC::exit(3);
        ADD_FAILURE() << "exit returned";
    } catch (const Fake::Fake_Stop& stop) {
        // The fake ends the call by throwing, which lets the test go on and see the status.
        EXPECT_EQ(stop.Status, 3);
    }
    const auto& entries = Fake::Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].Record.Data[1], 10u);
    EXPECT_EQ(entries[1].Record.Capability, 33u);
    EXPECT_EQ(entries[1].Record.Control, 0x190u | (1u << 9));
    EXPECT_EQ(entries[1].Record.Data[0], 3u);
    // The exit cap is kept.
    EXPECT_THROW(SC::exit(0), Fake::Fake_Stop);
    // The second exit adds one entry and not two, since the cap from the first is used again.
    EXPECT_EQ(Fake::Entries().size(), 3u);
}

TEST_F(System_Calls, PrimitiveCaps) {
    // Nothing is sent without the caps (this test is the only one that stores them).
    SC::Rescind_Cap(8);
    SC::Server::Rescind_Cap(8);
    EXPECT_EQ(SC::Create_Signal_Cap(9), 0u);
    EXPECT_TRUE(Fake::Entries().empty());

    // Only the signal cap is stored by this call; the 0 given for it in the next call leaves the
    // stored 61 in place.
    SC::Use_Capabilities(0, 0, 0, 61);
    EXPECT_EQ(SC::Create_Endpoint_Capability(), 0u);
    EXPECT_EQ(SC::Create_Signal_Capability(), 61u);
    SC::Use_Capabilities(60, 70, 62, 0);
    EXPECT_EQ(SC::Create_Endpoint_Capability(), 60u);
    EXPECT_EQ(SC::Rescind_Cap_Capability(), 62u);
    EXPECT_EQ(SC::Delete_Cap_Capability(), 0u);
    EXPECT_EQ(SC::Create_Signal_Capability(), 61u);

    EXPECT_EQ(SC::Create_Signal_Cap(7), 0u);
    // Signals 7 and 32 are refused without a request although the cap is now there, while 31 goes
    // through.
    EXPECT_EQ(SC::Create_Signal_Cap(32), 0u);
    EXPECT_TRUE(Fake::Entries().empty());
    Fake::Queue({.Caps = {90}});
    EXPECT_EQ(SC::Create_Signal_Cap(31), 90u);
    SC::Rescind_Cap(8);
    SC::Server::Rescind_Cap(8);
    // Cap 0 is skipped, so only the delete of cap 8 shows up as the fourth entry.
    SC::Delete_Cap(0);
    SC::Delete_Cap(8);
    const auto& entries = Fake::Entries();
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].Record.Control, 0x1390u);
    EXPECT_EQ(entries[0].Record.Data[0], 31u);
    for (int i : {1, 2}) {
        // Both forms of the rescind go to the stored cap 62 and pass cap 8 along as the one to
        // rescind.
        EXPECT_EQ(entries[i].Record.Capability, 62u);
        EXPECT_EQ(entries[i].Record.Control, 0x990u);
        EXPECT_EQ(entries[i].Record.Caps[0], 8u);
    }
    // A delete needs no stored cap: it is invoked on cap 8 itself, with bit 14 set.
    EXPECT_EQ(entries[3].Record.Capability, 8u);
    EXPECT_EQ(entries[3].Record.Control, 0x4190u);
}

TEST_F(System_Calls, BuffersOnTheWire) {
    Invocation_Record r;
    SC::Initialize_Send(r, 2);
    SC::Send_Text(r, "abc");
    SC::Invoke_Capability(r);
    SC::Client::Send_String(2, "xyz!");
    SC::Initialize_Receive(r, 2);
    SC::Receive_Buffer(r, 10);
    const auto& entries = Fake::Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].Record.Control, 0x190u | 0x2u);
    EXPECT_EQ(entries[0].Buffer, (std::vector<std::uint8_t>{'a', 'b', 'c'}));
    // SetUp filled the array with 0xEE, so a 0 right behind the text must have been written since.
    EXPECT_EQ(buffer[3], 0u); // the rest of the invoke buffer is zero-filled
    EXPECT_EQ(entries[1].Record.Control, 0x192u);
    EXPECT_EQ(entries[1].Buffer, (std::vector<std::uint8_t>{'x', 'y', 'z', '!'}));
    // Send_String uses a buffer of its own and leaves what is in the invoke buffer alone.
    EXPECT_NE(entries[1].Record.Buffer_Address, Address(buffer.data()));
    // The low two bits describe the buffer: 2 for the texts sent above, 3 for one that is to be
    // written. This record is only built, so the log stays at two entries.
    EXPECT_EQ(r.Control, 0xA0u | 0x3u);
    EXPECT_EQ(r.Buffer_Length, 10u);
}

// Works without the fixture and therefore resets the fake at both ends. The boot build would cut
// 0x1234 to 0x34; here it raises, while 0xFFFF still fits a 16-bit read.
TEST(Port_IO_Full, ValuesWiderThanThePortAreRangeErrors) {
    Fake::Reset();
    Fake::Queue({.Words = {0x1234}});
    EXPECT_THROW(Vorn::Devices::Port_IO::Read_Byte(4, 0), Vorn::Range_Error);
    Fake::Queue({.Words = {0xFFFF}});
    EXPECT_EQ(Vorn::Devices::Port_IO::Read_Word_16(4).Value_Read, 0xFFFFu);
    Fake::Reset();
}

} // namespace
