// The light clients of the boot build against the scripted kernel: nothing raises, each unit
// keeps the error of its last call, Initialize opens at once, Close forgets what it deleted.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "library/interfaces/common/named_client.hpp"
#include "library/interfaces/held_call_client.hpp"
#include "library/interfaces/streams/readable_client.hpp"
#include "library/interfaces/streams/reader_client.hpp"
#include "library/kernel/system_calls.hpp"
#include "platform/entry/fake_entry.hpp"

#ifndef VORN_BOOT_BUILD
#error "this test is built the way the boot programs are"
#endif

namespace {

namespace Fake = Vorn::Fake_Entry;
namespace SC = Vorn::System_Calls;
namespace Held = Vorn::Interfaces::Held_Call::Client;
namespace Readable = Vorn::Interfaces::Streams::Readable::Client;
namespace Reader = Vorn::Interfaces::Streams::Reader::Client;
namespace Named = Vorn::Interfaces::Common::Named::Client;
using Vorn::Invocation::Cap;
using Vorn::Invocation::Invocation_Flag;
using Vorn::Invocation::Word;

// Script one or more replies, call a client, then read what the fake recorded. The client side and
// the fake are given the same array as invoke buffer, so bytes of a scripted reply arrive where
// the client looks for them.
class Boot_Client_Test : public ::testing::Test {
  protected:
    void SetUp() override { Restart(); }
    // The buffer is a member and dies with the fixture, so the system calls must let go of its
    // address before that.
    void TearDown() override {
        SC::Use_Buffer(nullptr, 0);
        Fake::Reset();
    }
    // Also used in mid-test, so that Entries() counts from zero again. It resets the fake but not
    // the units: their last error outlives it, which the Initialize test builds on.
    void Restart() {
        Fake::Reset();
        SC::Use_Buffer(buffer.data(), buffer.size());
        Fake::Set_Default_Buffer(buffer);
    }
    // Without an error code the reply is an ordinary answer; with one it is a refusal carrying
    // that code.
    static Fake::Reply Reply(std::vector<Word> words, std::vector<Cap> caps = {},
                             std::optional<std::uint32_t> error = {}) {
        Fake::Reply reply;
        reply.Words = std::move(words);
        reply.Caps = std::move(caps);
        reply.Error = error;
        return reply;
    }
    // A delete is recorded as an invocation on the cap it removes, so the record's own capability
    // is the one deleted. Other calls are skipped and the order is kept.
    static std::vector<Cap> Deleted() {
        std::vector<Cap> caps;
        for (const auto& e : Fake::Entries())
            if (Vorn::Invocation::Has_Flag(e.Record, Invocation_Flag::DELETE))
                caps.push_back(e.Record.Capability);
        return caps;
    }
    std::array<std::uint8_t, SC::Invoke_Buffer_Size> buffer{};
};

TEST_F(Boot_Client_Test, TheLastErrorIsThatOfTheUnitsLastCallAndResultsReadAsZero) {
    Held::Held_Call_Client client{};
    Held::Initialize_From_Method_Caps(client, std::array<Cap, 6>{11, 12, 13, 14, 15, 16});
    // The refusal carries no words, so the 0 that Wait returns below cannot be told from a real 0
    // without asking for the error.
    Fake::Queue(Reply({}, {}, 9));
    EXPECT_EQ(Held::Wait(client), 0);
    EXPECT_EQ(Held::Last_Error(), 9u);
    EXPECT_TRUE(Held::Last_Call_Failed());
    // This word is -1 as a signed 32-bit number. The call itself succeeds and so replaces the 9
    // with 0.
    Fake::Queue(Reply({0xFFFF'FFFF}));
    EXPECT_EQ(Held::Waiting(client), -1); // unchecked in the boot build
    EXPECT_EQ(Held::Last_Error(), 0u);
    EXPECT_FALSE(Held::Last_Call_Failed());
    // A local error (no invoke buffer for the text) never reaches the kernel.
    SC::Use_Buffer(nullptr, 0);
    // The two calls above have left entries, so the test compares counts instead of expecting an
    // empty list.
    const std::size_t before = Fake::Entries().size();
    Held::Wait_With(client, "text");
    EXPECT_EQ(Fake::Entries().size(), before);
    EXPECT_EQ(Held::Last_Error(), 16u);
}

TEST_F(Boot_Client_Test, InitializeFetchesEveryPageAndReportsNothing) {
    Held::Held_Call_Client client{};
    // The reply is used up by the Waiting call on the client with null caps below. Restart then
    // clears the fake but leaves the 9 in place.
    Fake::Queue(Reply({}, {}, 9)); // the unit's last error is now 9
    Held::Held_Call_Client failed{};
    Held::Initialize_From_Method_Caps(failed, std::array<Cap, 6>{});
    Held::Waiting(failed);
    Restart();
    Fake::Queue(Reply({}, {11, 12, 13, 14}));
    // The second page is refused with 10. Slots 0 to 3 keep their caps, slots 4 and 5 stay null,
    // and the client still counts as open.
    Fake::Queue(Reply({}, {}, 10));
    Held::Initialize(client, 100);
    EXPECT_TRUE(client.Is_Open);
    EXPECT_EQ(client.Method_Caps[3], 14u);
    EXPECT_EQ(client.Method_Caps[4], 0u);
    // Still the 9 from before: the 10 of the refused page is not recorded, so a caller cannot
    // learn of it from Last_Error.
    EXPECT_EQ(Held::Last_Error(), 9u);
    // Six slots at four a page make two fetches. There is no third entry, so the caps of the first
    // page were not deleted either.
    ASSERT_EQ(Fake::Entries().size(), 2u);

    Held::Held_Call_Client none{};
    Held::Initialize(none, 0);
    EXPECT_TRUE(none.Is_Open);
    EXPECT_EQ(none.Method_Caps, (std::array<Cap, 6>{}));
}

TEST_F(Boot_Client_Test, AClientResultIsInitializedOnTheReplyCap) {
    Readable::Readable_Client readable{};
    Readable::Initialize_From_Method_Caps(readable, std::array<Cap, 1>{5});
    // The first reply answers Open_Reader with the new interface cap, the second answers the page
    // fetch made on that cap.
    Fake::Queue(Reply({}, {40}));
    Fake::Queue(Reply({}, {41, 42}));
    auto reader = Readable::Open_Reader(readable);
    ASSERT_EQ(Fake::Entries().size(), 2u); // the call, then the new client's fetch
    EXPECT_EQ(Fake::Entries()[1].Record.Capability, 40u);
    EXPECT_TRUE(reader.Is_Open);
    EXPECT_EQ(reader.Interface, 40u);
    EXPECT_EQ(reader.Method_Caps, (std::array<Cap, 2>{41, 42}));
    EXPECT_EQ(Readable::Last_Error(), 0u);
}

TEST_F(Boot_Client_Test, CloseDeletesEveryCapOnceAndReleaseOnlyWhenOpen) {
    Held::Held_Call_Client client{};
    // Filling the fields by hand gives a client that holds caps while Is_Open is still false.
    client.Interface = 100;
    client.Method_Caps = {11, 12, 13, 14, 15, 16};
    Held::Release_And_Close(client); // not open: no Release
    EXPECT_EQ(Deleted(), (std::vector<Cap>{11, 12, 13, 14, 15, 16, 100}));
    // Six method caps and the interface cap make seven deletes, which leaves no room for a Release
    // call.
    EXPECT_EQ(Fake::Entries().size(), 7u);
    Restart();
    // The first close zeroed the caps, so a second one finds nothing to delete.
    Held::Close(client);
    EXPECT_TRUE(Fake::Entries().empty());

    Held::Initialize_From_Method_Caps(client, std::array<Cap, 6>{21, 22, 23, 24, 25, 26});
    Held::Release_And_Close(client);
    ASSERT_FALSE(Fake::Entries().empty());
    // Slot 0 holds the Release cap, and it is used before the client lets go of its caps.
    EXPECT_EQ(Fake::Entries()[0].Record.Capability, 21u);
    EXPECT_FALSE(client.Is_Open);
}

TEST_F(Boot_Client_Test, CountsAndTextsAreBoundedByWhatCame) {
    Reader::Reader_Client reader{};
    Reader::Initialize_From_Method_Caps(reader, std::array<Cap, 1>{7});
    std::array<std::uint8_t, 4> data{};
    Fake::Reply reply = Reply({9});
    reply.Buffer = std::vector<std::uint8_t>{1, 2, 3, 4};
    Fake::Queue(reply);
    // The returned count may exceed the array, here 9 against 4, so a caller must not use it
    // unchecked as an index bound.
    EXPECT_EQ(Reader::Read(reader, data), 9u); // the server's count; the array holds what fits
    EXPECT_EQ(Reader::Last_Error(), 0u);
    EXPECT_EQ(data, (std::array<std::uint8_t, 4>{1, 2, 3, 4}));
    reply = Reply({0x8000'0000});
    Fake::Queue(reply);
    EXPECT_EQ(Reader::Read(reader, data), 0u);
    EXPECT_EQ(Reader::Last_Error(), 13u); // MISSING_DATA: a negative count

    Named::Named_Client named{};
    Named::Initialize_From_Method_Caps(named, std::array<Cap, 1>{8});
    // The length says 6 but three bytes came, so the text ends after three.
    reply = Reply({6});
    reply.Buffer = std::vector<std::uint8_t>{'v', 'o', 'r'};
    Fake::Queue(reply);
    EXPECT_EQ(Named::Name(named), "vor");
    // As a signed number this length is negative; the text is then empty and nothing is raised.
    Fake::Queue(Reply({0x8000'0000}));
    EXPECT_EQ(Named::Name(named), "");
}

} // namespace
