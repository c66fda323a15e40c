// Corvash's server loop with handlers of the test's own: slots and checks, held calls, the
// last-error rule, the per-pass method caps and the caps a handler does not take.
#include <gtest/gtest.h>

#include <vector>

#include "library/kernel/system_calls.hpp"
#include "platform/entry/fake_entry.hpp"
#include "programs/corvash/corvash_server.hpp"
#include "programs/corvash/tests/model_kernel.hpp"

namespace {

using namespace Vorn::Corvash_Tests;
namespace Server = Vorn::Corvash::Server;
namespace SC = Vorn::System_Calls;
namespace Fake = Vorn::Fake_Entry;
using Vorn::Invocation::Error_Kind;

constexpr std::uint32_t Code(Error_Kind error) {
    return static_cast<std::uint32_t>(error);
}

// The other endpoint ids in these tests are offsets from this one, such as Probe + 64.
constexpr Endpoint_Id Probe = 0x5EED'0000'0000'0001ull;

// What the handlers below do, set by each test.
bool hold_calls = false;
// How many method caps Make_Caps tries to make in one call.
int made_caps = 0;

// hold_calls is read on each run, so a call held once can be answered when Unblock runs the
// handler again. The holding branch returns without preparing a reply.
void Answer_Seven(Server::Context& context, Invocation_Record& record) {
    if (hold_calls) {
        Server::Block(context);
        return;
    }
    SC::Initialize_Reply(record, record.Reply_Cap);
    SC::Send_Word(record, 7);
}

void Answer_Identifier(Server::Context&, Invocation_Record& record) {
    // The reply is built in the record that brought the request, so the identifier is copied out
    // before Initialize_Reply starts on it.
    const Word identifier = record.Identifier;
    SC::Initialize_Reply(record, record.Reply_Cap);
    SC::Send_Word(record, identifier);
}

// Makes method caps for its caller, then prepares an ordinary reply.
void Make_Caps(Server::Context& context, Invocation_Record& record) {
    for (int i = 0; i < made_caps; ++i) {
        // Each cap gets an endpoint id of its own, Probe + 1, Probe + 2 and so on, all with
        // identifier 5. A result of 0 means that no cap was made, so there is nothing to hand to
        // the context.
        const Cap cap = Server::New_Endpoint_Cap(Probe + 1 + i, 5);
        if (cap != 0)
            Server::Set_Instance_Cap(context, Probe + 1 + i, 5, cap);
    }
    // The reply is prepared even when a cap could not be made. The tests rely on this: they expect
    // the error to replace this ordinary answer.
    SC::Initialize_Reply(record, record.Reply_Cap);
    SC::Send_Word(record, 1);
}

void Keep_Second_Cap(Server::Context&, Invocation_Record& record) {
    // Index 1 is the second cap sent. It is taken before Initialize_Reply, while the record still
    // describes the request.
    Server::Take_Cap(record, 1);
    SC::Initialize_Reply(record, record.Reply_Cap);
}

// Odd and Even never accept the same identifier, and neither accepts 0, which leaves one
// identifier that no slot's check lets through.
bool Odd(Word identifier) {
    return identifier % 2 == 1;
}
bool Even(Word identifier) {
    return identifier % 2 == 0 && identifier != 0;
}

class Corvash_Server : public testing::Test {
  protected:
    // The two settings and the last error live outside the fixture, so each test has to put them
    // back to a known state.
    void SetUp() override {
        hold_calls = false;
        made_caps = 0;
        SC::Use_Capabilities(1, 0, 0, 0);
        Server::Set_Last_Error(0u);
    }

    // Registering enters the kernel to declare the endpoint, so it has to happen inside Run.
    void Register(Endpoint_Id endpoint, Server::Handler_Procedure handler,
                  Server::Check_Function check = nullptr) {
        kernel.Run([&] { Server::Register_Checked(context, endpoint, handler, check); });
    }

    // Queues one call and runs one receive pass on the fixture's context. A call that its handler
    // holds comes back as the empty answer, with Replied false.
    Answer Call(const Object& target, std::vector<Word> words = {}, std::vector<Object> caps = {}) {
        const Word call = kernel.Queue_Call(target, std::move(words), std::move(caps));
        kernel.Run([&] { Server::Receive(context); });
        return kernel.Answer_Of(call);
    }

    Model_Kernel kernel;
    Server::Context context{};
};

TEST_F(Corvash_Server, ASlotHoldsOneCallAndUnblockAnswersIt) {
    Register(Probe, Answer_Seven);
    hold_calls = true;
    const Answer first = Call(Endpoint(Probe, 1));
    EXPECT_FALSE(first.Replied);
    // The slot's place is taken: a second call to hold is turned away at once.
    const Answer second = Call(Endpoint(Probe, 2));
    // The refusal comes from the server, not from Answer_Seven, which only asks to hold the call.
    EXPECT_EQ(second.Error, Code(Error_Kind::REQUEST_WOULD_BLOCK));

    // Held again by its handler, the call stays held.
    kernel.Run([&] { Server::Unblock(context, Probe); });
    EXPECT_TRUE(context.Slots[0].Held);
    hold_calls = false;
    kernel.Run([&] { Server::Unblock(context, Probe); });
    EXPECT_FALSE(context.Slots[0].Held);
    // The first call queued has number 1. Its answer is filed under that number although it was
    // sent by Unblock and not by the pass that received the call.
    const Answer answered = kernel.Answer_Of(1);
    EXPECT_TRUE(answered.Replied);
    EXPECT_EQ(answered.Words, (std::vector<Word>{7}));
    // With nothing held any more, a further Unblock must send no reply, so the count taken here
    // has to stay the same.
    const auto replies = kernel.Replies().size();
    kernel.Run([&] { Server::Unblock(context, Probe); });
    EXPECT_EQ(kernel.Replies().size(), replies);
}

TEST_F(Corvash_Server, SlotsAreTakenInOrderByTheirChecksAndThe65thIsDropped) {
    // Both slots serve the same endpoint id and only their checks tell them apart: 3 is odd and is
    // echoed, 4 is even and gets 7. Identifier 0 fails both checks, which is INVALID_OBJECT, while
    // an id without a slot is INVALID_ENDPOINT.
    Register(Probe, Answer_Identifier, Odd);
    Register(Probe, Answer_Seven, Even);
    EXPECT_EQ(Call(Endpoint(Probe, 3)).Words, (std::vector<Word>{3}));
    EXPECT_EQ(Call(Endpoint(Probe, 4)).Words, (std::vector<Word>{7}));
    EXPECT_EQ(Call(Endpoint(Probe, 0)).Error, Code(Error_Kind::INVALID_OBJECT));
    EXPECT_EQ(Call(Endpoint(Probe + 1, 3)).Error, Code(Error_Kind::INVALID_ENDPOINT));

    // Two slots are taken already, so 3 to 64 fill the remaining 62 and 65 finds no place.
    for (Endpoint_Id e = 3; e <= 65; ++e)
        Register(Probe + e, Answer_Identifier);
    EXPECT_EQ(context.Count, Server::Max_Slots);
    EXPECT_EQ(Call(Endpoint(Probe + 64, 9)).Words, (std::vector<Word>{9}));
    EXPECT_EQ(Call(Endpoint(Probe + 65, 9)).Error, Code(Error_Kind::INVALID_ENDPOINT));
    // The dropped one was still made known to the kernel.
    EXPECT_EQ(kernel.Declared().back(), Probe + 65);
}

TEST_F(Corvash_Server, AFailedSystemCallInAHandlerBecomesTheErrorReply) {
    Register(Probe, Make_Caps);
    made_caps = 1;
    kernel.Fail_Endpoint_Creation(Code(Error_Kind::OUT_OF_ENDPOINTS));
    // This older error must neither show up in the reply nor be lost.
    Server::Set_Last_Error(Error_Kind::CLOSED);
    const Answer answer = Call(Endpoint(Probe, 1));
    EXPECT_EQ(answer.Error, Code(Error_Kind::OUT_OF_ENDPOINTS));
    EXPECT_TRUE(answer.Words.empty());
    // The error of before the call is put back.
    EXPECT_EQ(Server::Last_Error(), Code(Error_Kind::CLOSED));
}

TEST_F(Corvash_Server, MethodCapsMadeForACallAreDeletedAfterItAndAt16TheNextIsRefused) {
    Register(Probe, Make_Caps);
    // Exactly the limit still succeeds; the second half of the test asks for one more.
    made_caps = Server::Max_Instance_Caps;
    EXPECT_EQ(Call(Endpoint(Probe, 1)).Error, 0u);
    // Counts every endpoint cap in the table, so one left over from registering Probe would show
    // here too.
    EXPECT_EQ(kernel.Held(Object_Kind::ENDPOINT), 0);

    made_caps = Server::Max_Instance_Caps + 1;
    EXPECT_EQ(Call(Endpoint(Probe, 1)).Error, Code(Error_Kind::REQUEST_ERROR));
    EXPECT_EQ(kernel.Held(Object_Kind::ENDPOINT), 0);
}

TEST_F(Corvash_Server, CapsAHandlerDoesNotTakeAreDeletedOnceTheCallIsAnswered) {
    Register(Probe, Keep_Second_Cap);
    Call(Endpoint(Probe, 1), {}, {Token(1), Token(2), Token(3)});
    // Three tokens were installed for the call, and only the one at index 1 was taken.
    EXPECT_EQ(kernel.Held_Tokens(), (std::vector<Object>{Token(2)}));
}

TEST(Corvash_Publish, SendsTheCapToEntry11OfTheInitialCapSet) {
    Fake::Reset();
    // Only the first entry has a queued reply: it delivers cap 40, which the next two entries must
    // use, first to send cap 9 and then to delete cap 40 itself.
    Fake::Queue({.Caps = {40}});
    Server::Publish(9);
    const auto& entries = Fake::Entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].Record.Capability, 1u);
    EXPECT_EQ(entries[0].Record.Data[1], 11u);
    EXPECT_EQ(entries[1].Record.Capability, 40u);
    EXPECT_EQ(Vorn::Invocation::Sent_Cap(entries[1].Record, 0), 9u);
    EXPECT_EQ(entries[2].Record.Capability, 40u);
    EXPECT_EQ(entries[2].Record.Control, Vorn::Invocation::Delete_Control);
    // No Model_Kernel exists in this test to reset the fake entry when it ends.
    Fake::Reset();
}

} // namespace
