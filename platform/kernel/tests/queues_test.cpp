// Receive queues and the way of a message, in-process: the queue's order and its lock for calls
// in CONTINUED parts, then calls and replies between host endpoints of a kernel with no process.
#include "platform/kernel/queues.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "platform/kernel/host_kernel.hpp"

namespace {

using namespace Vorn::Host_Kernel;
using Vorn::Invocation::Error_Kind;
using Vorn::Invocation::Word;

const Sender A = Process_Sender(0x1001);
const Sender B = Process_Sender(0x1002);

std::vector<std::uint32_t> Values(const std::vector<Message_Ref>& messages) {
    std::vector<std::uint32_t> values;
    for (const Message_Ref m : messages)
        values.push_back(m.Value());
    return values;
}

TEST(Queue, HandsMessagesToReceiversInTheOrderEachCame) {
    Queue queue;
    EXPECT_FALSE(queue.Next_Delivery());
    queue.Push(Message_Ref{1}, A);
    queue.Push(Message_Ref{2}, B);
    EXPECT_FALSE(queue.Next_Delivery()); // nobody waits
    queue.Add_Receiver(Process_Ref{7});
    queue.Add_Receiver(Process_Ref{8});
    queue.Add_Receiver(Process_Ref{9});
    queue.Remove_Receiver(Process_Ref{8});
    const auto first = queue.Next_Delivery();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->first, Message_Ref{1});
    EXPECT_EQ(first->second, Process_Ref{7});
    const auto second = queue.Next_Delivery();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->first, Message_Ref{2});
    EXPECT_EQ(second->second, Process_Ref{9});
    EXPECT_FALSE(queue.Next_Delivery());
    EXPECT_TRUE(queue.Has_Receivers() == false);
}

TEST(Queue, ACallInPartsHoldsTheQueueForItsSenderUntilItsLastPart) {
    Queue queue;
    queue.Push(Message_Ref{1}, A); // A's first part
    queue.Push(Message_Ref{2}, B);
    EXPECT_EQ(queue.Take_Eligible(), Message_Ref{1});
    queue.Delivered(A, true);
    EXPECT_TRUE(queue.Locked());
    // Only A's next part may go; B's call waits behind it.
    EXPECT_FALSE(queue.Take_Eligible());
    queue.Push(Message_Ref{3}, A);
    EXPECT_EQ(queue.Take_Eligible(), Message_Ref{3});
    queue.Delivered(A, false);
    EXPECT_FALSE(queue.Locked());
    EXPECT_EQ(queue.Take_Eligible(), Message_Ref{2});

    // A sender whose parts end early (a failed part, its end) lets the queue go; another
    // sender's unlock does nothing.
    queue.Push(Message_Ref{4}, A);
    queue.Push(Message_Ref{5}, B);
    EXPECT_EQ(queue.Take_Eligible(), Message_Ref{4});
    queue.Delivered(A, true);
    EXPECT_FALSE(queue.Unlock(B));
    EXPECT_FALSE(queue.Take_Eligible());
    EXPECT_TRUE(queue.Unlock(A));
    EXPECT_EQ(queue.Take_Eligible(), Message_Ref{5});
}

TEST(Queue, AClosedQueueDeliversNothingAndGivesUpItsMessagesInOrder) {
    Queue queue;
    queue.Push(Message_Ref{1}, A);
    queue.Push(Message_Ref{2}, B);
    queue.Push(Message_Ref{3}, A);
    queue.Delivered(B, true);
    queue.Add_Receiver(Process_Ref{4});
    queue.closed = true;
    EXPECT_FALSE(queue.Next_Delivery());
    EXPECT_EQ(Values(queue.Take_Messages()), (std::vector<std::uint32_t>{1, 2, 3}));
    EXPECT_FALSE(queue.Locked());
    EXPECT_EQ(queue.Take_Receivers(), std::vector<Process_Ref>{Process_Ref{4}});
    EXPECT_EQ(queue.Waiting(), 0u);
}

TEST(Queue, HeldBackItDeliversOnlyTheCallsThatPassInTheirOrderAndKeepsTheRest) {
    Queue queue;
    queue.holdback = Holdback{true, 7, 100};
    queue.Push(Message_Ref{1}, A, 3, 10);  // an object of the process: held back
    queue.Push(Message_Ref{2}, B, 7, 20);  // its Replaceable: passes
    queue.Push(Message_Ref{3}, A, 3, 100); // an endpoint made since: passes
    queue.Push(Message_Ref{4}, B, 0, 0);   // a signal: held back
    queue.Add_Receiver(Process_Ref{5});
    queue.Add_Receiver(Process_Ref{6});
    queue.Add_Receiver(Process_Ref{8});
    EXPECT_EQ(queue.Next_Delivery()->first, Message_Ref{2});
    EXPECT_EQ(queue.Next_Delivery()->first, Message_Ref{3});
    EXPECT_FALSE(queue.Next_Delivery());
    // Held (kernel cap 30) as well, nothing passes; both lifted, the rest go in order.
    queue.Push(Message_Ref{9}, A, 7, 20);
    queue.held = true;
    EXPECT_FALSE(queue.Take_Eligible());
    queue.held = false;
    queue.holdback = Holdback{};
    EXPECT_EQ(Values({*queue.Take_Eligible(), *queue.Take_Eligible(), *queue.Take_Eligible()}),
              (std::vector<std::uint32_t>{1, 4, 9}));
}

// A kernel with no process: the host calls its own endpoints.
class Host_Messages : public testing::Test {
  protected:
    Kernel kernel;
    std::vector<Received> calls;
    std::vector<Host_Cap> replies; // reply caps of calls not yet answered

    Host_Cap Endpoint(Endpoint_Id id, Word identifier) {
        return kernel.Create_Host_Endpoint(id, identifier, [this](Received& in) {
            calls.push_back(in);
            replies.push_back(in.Reply);
        });
    }

    std::optional<Received> Call(Host_Cap target, Message message) {
        return kernel.Call_And_Wait(target, std::move(message), 1000);
    }
};

TEST_F(Host_Messages, ACallCarriesWordsCapsAndBytesAndItsReplyComesBack) {
    const Host_Cap server = Endpoint(0x5E, 3);
    const Host_Cap other = Endpoint(0x60, 4);
    std::optional<Received> answer;
    Message call{{1, 2, 3}, {other}, true, {'a', 'b'}, true};
    kernel.Host_Call(server, call, [&](Received& in) { answer = in; });
    kernel.Run_Until([&] { return !calls.empty(); }, 1000);
    ASSERT_EQ(calls.size(), 1u);
    const Received got = calls[0]; // a copy: more calls come into the vector
    EXPECT_EQ(got.Endpoint, 0x5Eu);
    EXPECT_EQ(got.Identifier, 3u);
    EXPECT_EQ(got.Words, (std::vector<Word>{1, 2, 3}));
    EXPECT_TRUE(got.Writable);
    EXPECT_EQ(got.Buffer, (std::vector<std::uint8_t>{'a', 'b'}));
    ASSERT_EQ(got.Caps.size(), 1u);
    ASSERT_NE(got.Caps[0], 0u);
    ASSERT_NE(got.Reply, 0u);

    // The cap that came is a copy of the other endpoint: a call on it reaches that endpoint.
    std::optional<Received> through;
    kernel.Host_Call(got.Caps[0], Message{{9}}, [&](Received& in) { through = in; });
    kernel.Run_Until([&] { return calls.size() == 2; }, 1000);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].Endpoint, 0x60u);
    EXPECT_EQ(calls[1].Identifier, 4u);

    EXPECT_TRUE(kernel.Host_Reply(got.Reply, Message{{42}}));
    kernel.Run_Until([&] { return answer.has_value(); }, 1000);
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->Is_Error);
    EXPECT_EQ(answer->Words, std::vector<Word>{42});
    // A reply cap answers once.
    EXPECT_FALSE(kernel.Host_Reply(got.Reply, Message{{43}}));
}

TEST_F(Host_Messages, MoreThanFourCapsGoInPartsEachAnsweredBeforeTheNext) {
    const Host_Cap server = Endpoint(0x5E, 1);
    std::vector<Host_Cap> sent;
    for (Word i = 0; i < 6; ++i)
        sent.push_back(Endpoint(0x70 + i, i));
    std::optional<Received> answer;
    kernel.Host_Call(server, Message{{}, sent}, [&](Received& in) { answer = in; });
    kernel.Run_Until([&] { return !calls.empty(); }, 1000);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].Continued);
    EXPECT_EQ(calls[0].Caps.size(), 4u);
    EXPECT_TRUE(kernel.Host_Reply(calls[0].Reply, {}));
    kernel.Run_Until([&] { return calls.size() == 2; }, 1000);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_FALSE(calls[1].Continued);
    EXPECT_EQ(calls[1].Caps.size(), 2u);
    EXPECT_FALSE(answer);
    EXPECT_TRUE(kernel.Host_Reply(calls[1].Reply, Message{{6}}));
    kernel.Run_Until([&] { return answer.has_value(); }, 1000);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->Words, std::vector<Word>{6});
}

TEST_F(Host_Messages, ACallWhoseReplyCapGoesUnansweredOrIsCutByARestartFails) {
    struct Case {
        const char* name;
        bool restart;
    };
    for (const Case c : {Case{"reply cap released", false}, Case{"restart", true}}) {
        SCOPED_TRACE(c.name);
        calls.clear();
        const Host_Cap server = Endpoint(0x5E, 1);
        std::optional<Received> answer;
        kernel.Host_Call(server, Message{{1}}, [&](Received& in) { answer = in; });
        kernel.Run_Until([&] { return !calls.empty(); }, 1000);
        ASSERT_EQ(calls.size(), 1u);
        if (c.restart)
            kernel.Restart();
        else
            kernel.Release(calls[0].Reply);
        kernel.Run_Until([&] { return answer.has_value(); }, 1000);
        ASSERT_TRUE(answer);
        EXPECT_TRUE(answer->Is_Error);
        EXPECT_EQ(answer->Error, static_cast<std::uint32_t>(Error_Kind::CLOSED));
        EXPECT_FALSE(kernel.Host_Reply(calls[0].Reply, {}));
    }
    // A call on a cap that is no endpoint fails at once.
    const std::optional<Received> refused = Call(kernel.Create_Signal_Cap(), {});
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->Error, static_cast<std::uint32_t>(Error_Kind::INVALID_CAPABILITY));
}

} // namespace
