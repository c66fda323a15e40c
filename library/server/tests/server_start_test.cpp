// What a fresh server process starts from: arrival numbers from 0, identifiers from 1, kernel
// endpoints made once per endpoint id, the receive cap made on the first receive, and the
// end of the identifiers. Kept apart because the process-wide state here cannot be undone.
#include <gtest/gtest.h>

#include "library/server/tests/server_test_support.hpp"

namespace Vorn::Server {
namespace {

using namespace Testing;

// The halves of each id differ, so swapped words would show: Ep_A has to reach the kernel as
// 0x05060708 in Data[0] and 0x01020304 in Data[1].
constexpr Endpoint_Id Ep_A = 0x0102'0304'0506'0708;
constexpr Endpoint_Id Ep_B = 0x1112'1314'1516'1718;
constexpr Cap Create_Cap = 40;

void Hold_It(Server_Context& context, Invocation_Record&) {
    Block_Current_Request(context);
}
void Answer_It(Invocation_Record& r) {
    Answer(r, 1);
}

// The arrival and identifier counters belong to the process, so the exact numbers 0, 1 and 2 hold
// only while nothing before this test has held a call or taken an identifier.
TEST(Server_Start, ArrivalsCountFromZeroAndIdentifiersFromOne) {
    Fake_Entry::Reset();
    EXPECT_EQ(Next_Arrival(), 0u);
    EXPECT_EQ(Last_Given(), 0u);
    Server_Context context;
    // With a receive cap already set, the first receive makes none.
    context.Receive_Cap = 7;
    Register_Context_Handler(context, Ep_A, Hold_It, nullptr);
    Deliver(context, Call{Ep_A, 0, 21});
    Deliver(context, Call{Ep_A, 0, 22});
    ASSERT_EQ(Held_Calls().size(), 2u);
    EXPECT_EQ(Held_Calls().begin()->first, 0u);
    EXPECT_EQ(Held_Calls().rbegin()->first, 1u);
    EXPECT_EQ(New_Identifier(), 1u);
    EXPECT_EQ(New_Identifier(), 2u);
    // Held calls point at their context by address, so they have to go before the local context
    // does.
    Update_Deferred_Calls(context, [](Invocation_Record&, bool& keep) { keep = false; });
}

TEST(Server_Start, KernelEndpointsAreMadeOncePerIdAndTheReceiveCapOnFirstReceive) {
    Fake_Entry::Reset();
    System_Calls::Use_Capabilities(Create_Cap, 0, 0, 0);
    Server_Context context;
    Register_Handler(context, Ep_A, Answer_It);
    // The second record for Ep_A enters the table without a kernel call: three records, two
    // entries.
    Register_Handler(context, Ep_A, Answer_It);
    Register_Handler(context, Ep_B, Answer_It);
    const auto& entries = Fake_Entry::Entries();
    ASSERT_EQ(entries.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const Endpoint_Id id = i == 0 ? Ep_A : Ep_B;
        EXPECT_EQ(entries[i].Record.Capability, Create_Cap);
        EXPECT_EQ(Invocation::Sent_Word_Count(entries[i].Record), 3);
        EXPECT_EQ(entries[i].Record.Data[0], static_cast<Word>(id));
        EXPECT_EQ(entries[i].Record.Data[1], static_cast<Word>(id >> 32));
        EXPECT_EQ(entries[i].Record.Data[2], 0u);
    }
    EXPECT_EQ(context.Endpoint_Count, 3);

    Fake_Entry::Reset();
    // Queued ahead of the call, so it answers the creation of the receive cap. The entries then
    // read: create on 40, receive on 33, reply on 21.
    Fake_Entry::Reply receive_cap;
    receive_cap.Caps = {33};
    Fake_Entry::Queue(receive_cap);
    Deliver(context, Call{Ep_B, 0, 21});
    EXPECT_EQ(context.Receive_Cap, 33u);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].Record.Capability, Create_Cap);
    EXPECT_EQ(Invocation::Sent_Word_Count(entries[0].Record), 1);
    EXPECT_EQ(entries[0].Record.Data[0], 0u);
    EXPECT_EQ(entries[1].Record.Capability, 33u);
    EXPECT_EQ(entries[2].Record.Capability, 21u);
    // Made once for the life of the context.
    Deliver(context, Call{Ep_B, 0, 22});
    // Entry 3 directly follows the first reply, so a second creation would show up here in place
    // of the receive.
    EXPECT_EQ(entries[3].Record.Capability, 33u);

    // Per-object caps carry their identifier.
    Fake_Entry::Reset();
    Fake_Entry::Reply object_cap;
    object_cap.Caps = {34};
    Fake_Entry::Queue(object_cap);
    EXPECT_EQ(Create_Endpoint(Ep_A, 5), 34u);
    EXPECT_EQ(entries[0].Record.Data[2], 5u);
}

// Last: nothing can give identifiers after this.
TEST(Server_Start, IdentifiersRunOutAtTheTopOfTheRange) {
    struct One_Word {
        // A count of 1, then the identifier 0xFFFFFFFF, both little-endian. Reading past these
        // eight bytes throws through at().
        std::array<std::uint8_t, 8> Bytes{1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
        std::size_t Next = 0;
        void Read(std::span<std::uint8_t> out) {
            for (auto& b : out)
                b = Bytes.at(Next++);
        }
    } stream;
    Read_Identifiers(stream);
    EXPECT_EQ(Last_Given(), 0xFFFF'FFFFu);
    try {
        // The next number would wrap to 0, which names no object, so the framework raises an error
        // instead.
        New_Identifier();
        FAIL() << "no error";
    } catch (const Range_Error& error) {
        EXPECT_STREQ(error.what(), "Vorn.Server: no identifiers left");
    }
}

} // namespace
} // namespace Vorn::Server
