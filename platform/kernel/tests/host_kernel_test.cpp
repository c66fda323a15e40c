// Whole-system tests of the host kernel: real processes (the agent program) driven from the
// host, each invocation going through the host backend of the kernel entry and the kernel.
#include "platform/kernel/host_kernel.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "library/interfaces/caps/cap.hpp"
#include "library/interfaces/caps/constructor.hpp"
#include "library/interfaces/processes/launch.hpp"
#include "library/interfaces/processes/process.hpp"
#include "library/interfaces/processes/process_control.hpp"
#include "library/interfaces/processes/signalled.hpp"
#include "library/interfaces/storage/bank.hpp"
#include "platform/kernel/tests/agent_fixture.hpp"
#include "platform/kernel/tests/agent_protocol.hpp"
#include "platform/kernel/wire.hpp"

namespace {

using namespace Vorn;
using namespace Vorn::Kernel_Tests;
namespace B = Interfaces::Storage::Bank;
namespace P = Interfaces::Processes::Process;

// The number k of an ancestor of the process object's interface (k >= 1), as its requests take.
Word Ancestor_Number(std::uint64_t interface_id) {
    const auto& ancestors = P::Process_Ancestor_Interfaces;
    for (std::size_t k = 0; k < ancestors.size(); ++k)
        if (ancestors[k] == interface_id)
            return static_cast<Word>(k + 1);
    return 0;
}

TEST_F(Host_Kernel_Test, CallAndReplyCarryWordsCapsAndBuffersAsMuchAsEachSideTakes) {
    Server server = Start_Server("server", 0x11223344'55667788ull, 7);
    const Agent client = Start("client");
    const Cap endpoint = Pass(server.agent, server.endpoint, client);
    const Cap spare = Give(client, create_signal);

    // The client sends 3 words, a cap and 16 writable bytes; the server takes 2 words, no cap
    // and at most 8 bytes.
    const Pending call =
        Begin_Invoke(client, With_Buffer(Call(endpoint, {1, 2, 3}, {spare}, 8, 4), 16, true),
                     Bytes("0123456789abcdef"));
    Invocation_Record receive = With_Buffer(Receive(server.receive, 2, 0), 8, false);
    const Outcome got = Invoke(server.agent, receive);
    const Invocation_Record& r = got.out;
    EXPECT_EQ(Error_Of(r), 0u);
    EXPECT_EQ(Words_Of(r), (std::vector<Word>{1, 2}));
    EXPECT_FALSE(Invocation::Has_Flag(r, Invocation_Flag::SEND_CAPS));
    EXPECT_EQ(r.Endpoint(), 0x11223344'55667788ull);
    EXPECT_EQ(r.Identifier, 7u);
    EXPECT_NE(r.Reply_Cap, 0u);
    EXPECT_TRUE(Invocation::Has_Flag(r, Invocation_Flag::SEND_BUFFER));
    EXPECT_TRUE(Invocation::Has_Flag(r, Invocation_Flag::WRITABLE_BUFFER));
    EXPECT_EQ(r.Buffer_Length, 8u);
    EXPECT_EQ(r.Buffer_Address, got.data_area);
    EXPECT_EQ(Text(got.bytes), "01234567");

    // The cap the server did not take was not installed: the next cap takes the number right
    // after the reply cap.
    EXPECT_EQ(Make_Receive(server.agent, server.create), r.Reply_Cap + 1);

    // The reply's buffer is longer than the client offered: it gets 16 bytes.
    const Outcome replied =
        Invoke(server.agent, With_Buffer(Reply(r.Reply_Cap, {42, 43}), 20, false),
               Bytes("the answer is here!!"));
    EXPECT_EQ(Error_Of(replied.out), 0u);
    const Outcome answer = Finish(call);
    EXPECT_EQ(Error_Of(answer.out), 0u);
    EXPECT_EQ(Words_Of(answer.out), (std::vector<Word>{42, 43}));
    EXPECT_FALSE(Invocation::Has_Flag(answer.out, Invocation_Flag::SEND_CAPS));
    EXPECT_EQ(answer.out.Buffer_Length, 16u);
    EXPECT_EQ(Text(answer.bytes), "the answer is he");
    EXPECT_TRUE(reports.empty());
}

TEST_F(Host_Kernel_Test, BuffersOfSixtyFourKibibytesAndMoreCrossWhole) {
    Server server = Start_Server("server");
    const Agent client = Start("client");
    const Cap endpoint = Pass(server.agent, server.endpoint, client);
    std::vector<std::uint8_t> big(64 * 1024 + 100);
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    const Word sent = static_cast<Word>(big.size());
    const Pending call =
        Begin_Invoke(client, With_Buffer(Call(endpoint, {}, {}, 1), sent, true), big);
    const Outcome got =
        Invoke(server.agent, With_Buffer(Receive(server.receive), 200 * 1024, false));
    ASSERT_EQ(got.out.Buffer_Length, sent);
    EXPECT_EQ(got.bytes, big);

    std::vector<std::uint8_t> bigger(100 * 1024, 0x5A);
    const Word longer = static_cast<Word>(bigger.size());
    Invoke(server.agent, With_Buffer(Reply(got.out.Reply_Cap, {1}), longer, false), bigger);
    const Outcome answer = Finish(call);
    EXPECT_EQ(answer.out.Buffer_Length, sent);
    EXPECT_EQ(answer.bytes, std::vector<std::uint8_t>(big.size(), 0x5A));
}

TEST_F(Host_Kernel_Test, AWritableBufferReceivedWithoutAnAddressIsWrittenBackByTheReply) {
    // The way a launch call's buffer comes back: the receiver offers no buffer of its own,
    // writes its answer where the call's bytes landed, and replies with words only.
    Server server = Start_Server("server");
    const Agent client = Start("client");
    const Cap endpoint = Pass(server.agent, server.endpoint, client);
    const Pending call = Begin_Invoke(client, With_Buffer(Call(endpoint, {}, {}, 1), 32, true),
                                      Bytes("launch data, thirty-two bytes..."));
    Invocation_Record expect = Receive(server.receive);
    Invocation::Set_Flag(expect, Invocation_Flag::SEND_BUFFER);
    expect.Buffer_Address = 0;
    expect.Buffer_Length = 0;
    const Outcome got = Finish(Begin(server.agent, Op::INVOKE, {0}, {}, [&] {
        std::vector<std::uint8_t> b(Record_Size);
        std::memcpy(b.data(), &expect, Record_Size);
        return b;
    }()));
    ASSERT_EQ(Text(got.bytes), "launch data, thirty-two bytes...");
    ASSERT_NE(got.out.Buffer_Address, 0u);
    EXPECT_EQ(Finish(Begin(server.agent, Op::TOUCH, {got.out.Buffer_Address, 32, 'A'})).status, 1u);
    Invoke(server.agent, Reply(got.out.Reply_Cap, {0}));
    const Outcome answer = Finish(call);
    EXPECT_FALSE(Invocation::Has_Flag(answer.out, Invocation_Flag::ERROR));
    EXPECT_FALSE(Invocation::Has_Flag(answer.out, Invocation_Flag::SEND_BUFFER));
    std::string expected;
    for (int i = 0; i < 32; ++i)
        expected += static_cast<char>('A' + i);
    EXPECT_EQ(Text(Finish(Begin(client, Op::PEEK, {answer.data_area, 32})).bytes), expected);
}

TEST_F(Host_Kernel_Test, AHeldReplyCapIsAnsweredLaterOrSentOnAndAnswersOnce) {
    Server b = Start_Server("b");
    Server c = Start_Server("c", 0xC0);
    const Agent a = Start("a");
    const Agent d = Start("d");
    const Cap a_to_b = Pass(b.agent, b.endpoint, a);
    const Cap d_to_b = Pass(b.agent, b.endpoint, d);
    const Cap b_to_c = Pass(c.agent, c.endpoint, b.agent);

    const Pending from_a = Begin_Invoke(a, Call(a_to_b, {5}, {}, 1));
    const Cap held = Invoke(b.agent, Receive(b.receive)).out.Reply_Cap;
    // While a's reply cap is held, d's call is answered first.
    const Pending from_d = Begin_Invoke(d, Call(d_to_b, {6}, {}, 1));
    const Outcome second = Invoke(b.agent, Receive(b.receive));
    EXPECT_EQ(Words_Of(second.out), std::vector<Word>{6});
    Invoke(b.agent, Reply(second.out.Reply_Cap, {60}));
    EXPECT_EQ(Words_Of(Finish(from_d).out), std::vector<Word>{60});
    EXPECT_FALSE(from_a->done);

    // b sends a's reply cap on to c, which answers a with it.
    const Pending b_calls = Begin_Invoke(b.agent, Call(b_to_c, {7}, {held}));
    const Outcome at_c = Invoke(c.agent, Receive(c.receive, 1, 1));
    const Cap forwarded = at_c.out.Caps[0];
    ASSERT_NE(forwarded, 0u);
    EXPECT_EQ(Error_Of(Invoke(c.agent, Reply(forwarded, {50})).out), 0u);
    EXPECT_EQ(Words_Of(Finish(from_a).out), std::vector<Word>{50});
    // A second reply fails, on c's copy and on b's.
    EXPECT_EQ(Error_Of(Invoke(c.agent, Reply(forwarded, {51})).out),
              Code(Error_Kind::INVALID_CAPABILITY));
    Invoke(c.agent, Reply(at_c.out.Reply_Cap));
    EXPECT_EQ(Error_Of(Finish(b_calls).out), 0u);
    EXPECT_EQ(Error_Of(Invoke(b.agent, Reply(held, {52})).out),
              Code(Error_Kind::INVALID_CAPABILITY));

    // A reply cap deleted unanswered tells its caller that no answer will come.
    const Pending dropped_call = Begin_Invoke(d, Call(d_to_b, {9}, {}, 1));
    const Cap unanswered = Invoke(b.agent, Receive(b.receive)).out.Reply_Cap;
    Invoke(b.agent, Record(Invocation::Delete_Control, unanswered, {}, {}));
    EXPECT_EQ(Error_Of(Finish(dropped_call).out), Code(Error_Kind::CLOSED));

    // A reply after the caller is gone fails.
    const Agent e = Start("e");
    const Cap e_to_b = Pass(b.agent, b.endpoint, e);
    const Pending from_e = Begin_Invoke(e, Call(e_to_b, {8}));
    const Cap orphan = Invoke(b.agent, Receive(b.receive)).out.Reply_Cap;
    kernel.Destroy(e.id);
    EXPECT_EQ(Error_Of(Invoke(b.agent, Reply(orphan, {80})).out), Code(Error_Kind::CLOSED));
    EXPECT_TRUE(Finish(from_e).failed);
}

TEST_F(Host_Kernel_Test, EightCapsSentInPartsArriveTogetherAndWorkInTheReceiver) {
    Server b = Start_Server("b");
    Server c = Start_Server("c", 0xC0);
    const Agent a = Start("a");
    const Agent d = Start("d");
    std::vector<std::uint8_t> list;
    for (Word i = 1; i <= 8; ++i) {
        const Cap at_c = Make_Endpoint(c.agent, c.create, 0xC1, i);
        const Cap at_a = Pass(c.agent, at_c, a);
        list.resize(list.size() + 4);
        std::memcpy(list.data() + list.size() - 4, &at_a, 4);
    }
    const Cap a_to_b = Pass(b.agent, b.endpoint, a);
    const Cap d_to_b = Pass(b.agent, b.endpoint, d);

    const Pending sending = Begin(a, Op::SEND_CAPS, {a_to_b}, {}, list);
    const Outcome part = Invoke(b.agent, Receive(b.receive));
    ASSERT_TRUE(Invocation::Has_Flag(part.out, Invocation_Flag::CONTINUED));
    ASSERT_EQ(Invocation::Sent_Cap_Count(part.out), 4);
    // A call from d between the parts waits: b's next receive is a's last part.
    const Pending from_d = Begin_Invoke(d, Call(d_to_b, {99}, {}, 1));
    Invoke(b.agent, Reply(part.out.Reply_Cap));
    const Outcome last = Invoke(b.agent, Receive(b.receive));
    ASSERT_FALSE(Invocation::Has_Flag(last.out, Invocation_Flag::CONTINUED));
    ASSERT_EQ(Invocation::Sent_Cap_Count(last.out), 4);
    Invoke(b.agent, Reply(last.out.Reply_Cap, {8}));
    EXPECT_EQ(Words_Of(Finish(sending).out), std::vector<Word>{8});
    const Outcome then = Invoke(b.agent, Receive(b.receive));
    EXPECT_EQ(Words_Of(then.out), std::vector<Word>{99});
    Invoke(b.agent, Reply(then.out.Reply_Cap, {100}));
    Finish(from_d);

    // Each of the eight caps reaches c's endpoint with its own identifier.
    std::vector<Cap> received(part.out.Caps.begin(), part.out.Caps.end());
    received.insert(received.end(), last.out.Caps.begin(), last.out.Caps.end());
    for (Word i = 0; i < 8; ++i) {
        const Pending call = Begin_Invoke(b.agent, Call(received[i], {i}));
        const Outcome at_c = Invoke(c.agent, Receive(c.receive));
        EXPECT_EQ(at_c.out.Endpoint(), 0xC1u);
        EXPECT_EQ(at_c.out.Identifier, i + 1);
        Invoke(c.agent, Reply(at_c.out.Reply_Cap));
        EXPECT_EQ(Error_Of(Finish(call).out), 0u);
    }
}

TEST_F(Host_Kernel_Test, RescindRevokesDerivedCapsAndSparesTheCapItsParentAndSiblings) {
    Server a = Start_Server("a");
    const Agent b = Start("b");
    const Agent c = Start("c");
    const Host_Cap from_a = Take(a.agent, a.endpoint); // derived from a's endpoint cap
    const Cap at_b = Give(b, from_a);
    const Cap at_c = Give(c, from_a);         // a sibling of b's copy
    const Cap at_c_from_b = Pass(b, at_b, c); // derived from b's copy
    const Cap b_rescind = Give(b, rescind);
    const Cap a_rescind = Give(a.agent, rescind);
    const auto sends = [&](const Agent& agent, Cap cap) {
        return Error_Of(Invoke(agent, Send(cap, {1})).out);
    };
    constexpr auto dead = Code(Error_Kind::INVALID_CAPABILITY);

    EXPECT_EQ(sends(c, at_c_from_b), 0u);
    Invoke(b, Call(b_rescind, {}, {at_b}));
    EXPECT_EQ(sends(c, at_c_from_b), dead);
    EXPECT_EQ(sends(b, at_b), 0u);
    EXPECT_EQ(sends(c, at_c), 0u);

    Invoke(a.agent, Call(a_rescind, {}, {a.endpoint}));
    EXPECT_EQ(sends(b, at_b), dead);
    EXPECT_EQ(sends(c, at_c), dead);
    EXPECT_EQ(sends(a.agent, a.endpoint), 0u);
    // The sends that went through are all queued at a; a dead copy delivered nothing.
    int delivered = 0;
    for (;;) {
        Invocation_Record poll = Receive(a.receive);
        Invocation::Clear_Flag(poll, Invocation_Flag::BLOCK);
        if (Error_Of(Invoke(a.agent, poll).out) != 0)
            break;
        ++delivered;
    }
    EXPECT_EQ(delivered, 4);
}

TEST_F(Host_Kernel_Test, SignalsArriveOnTheSignalEndpointAndPendingOnesMerge) {
    const Agent a = Start("a");
    const Agent b = Start("b");
    const Cap a_create = Give(a, create_endpoint);
    const Cap a_signals = Give(a, create_signal);
    const Cap queue = Make_Receive(a, a_create);
    const Outcome nine = Invoke(a, Call(a_signals, {9}, {}, 0, 1));
    const Outcome ten = Invoke(a, Call(a_signals, {10}, {}, 0, 1));
    EXPECT_EQ(Error_Of(Invoke(a, Call(a_signals, {7}, {}, 0, 1)).out),
              Code(Error_Kind::REQUEST_ERROR));
    const Cap b_nine = Pass(a, nine.out.Caps[0], b);
    const Cap b_ten = Pass(a, ten.out.Caps[0], b);

    EXPECT_EQ(Error_Of(Invoke(b, Call(b_nine)).out), 0u);
    EXPECT_EQ(Error_Of(Invoke(b, Call(b_ten)).out), 0u);
    EXPECT_EQ(Error_Of(Invoke(b, Call(b_nine)).out), 0u);
    const Outcome merged = Invoke(a, Receive(queue));
    EXPECT_EQ(merged.out.Endpoint(), Signal_Endpoint);
    EXPECT_EQ(merged.out.Reply_Cap, 0u);
    EXPECT_EQ(Words_Of(merged.out), std::vector<Word>{(1u << 9) | (1u << 10)});
    Invocation_Record poll = Receive(queue);
    Invocation::Clear_Flag(poll, Invocation_Flag::BLOCK);
    EXPECT_EQ(Error_Of(Invoke(a, poll).out), Code(Error_Kind::REQUEST_WOULD_BLOCK));

    const Pending waiting = Begin_Invoke(a, Receive(queue));
    Invoke(b, Call(b_ten));
    EXPECT_EQ(Words_Of(Finish(waiting).out), std::vector<Word>{1u << 10});
}

// A process whose record had an owner before it (its id is not its record's number) still
// gets every signal: once one is delivered, the next is a message of its own, not merged into
// the one it already took.
TEST_F(Host_Kernel_Test, SignalsKeepComingToAProcessInAReusedRecord) {
    Agent a = Start("a");
    for (int tries = 0; tries < 64 && a.id <= 0xFFFF; ++tries) {
        kernel.Destroy(a.id);
        kernel.Release(a.launch);
        kernel.Run_Until([] { return false; }, 1);
        a = Start("a");
    }
    ASSERT_GT(a.id, 0xFFFFu) << "no record was used again";
    const Agent b = Start("b");
    const Cap queue = Make_Receive(a, Give(a, create_endpoint));
    const Cap b_eight =
        Pass(a, Invoke(a, Call(Give(a, create_signal), {8}, {}, 0, 1)).out.Caps[0], b);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(Error_Of(Invoke(b, Call(b_eight)).out), 0u);
        Invocation_Record poll = Receive(queue);
        Invocation::Clear_Flag(poll, Invocation_Flag::BLOCK);
        const Outcome got = Invoke(a, poll);
        ASSERT_EQ(Error_Of(got.out), 0u);
        EXPECT_EQ(got.out.Endpoint(), Signal_Endpoint);
        EXPECT_EQ(Words_Of(got.out), std::vector<Word>{1u << 8});
    }
}

// A signal endpoint made with a queue of its own takes the process's signals (pending ones
// merging there as on the default queue); the default queue gets none of them. Both forms of
// the two-cap create (with an identifier, and the id alone) make such a queue.
TEST_F(Host_Kernel_Test, SignalsGoToTheSignalEndpointsOwnQueue) {
    for (const bool declared : {false, true}) {
        SCOPED_TRACE(declared ? "declared id" : "id with identifier");
        const Agent a = Start("a");
        const Agent b = Start("b");
        const Cap a_create = Give(a, create_endpoint);
        const Cap a_signals = Give(a, create_signal);
        const Cap general = Make_Receive(a, a_create);
        std::vector<Word> id{static_cast<Word>(Signal_Endpoint),
                             static_cast<Word>(Signal_Endpoint >> 32)};
        if (!declared)
            id.push_back(0);
        Invocation_Record two_caps = Call(a_create, id, {}, 0, 2);
        Invocation::Clear_Flag(two_caps, Invocation_Flag::CREATE_REPLY_CAP);
        const Outcome made = Invoke(a, two_caps);
        ASSERT_EQ(Invocation::Sent_Cap_Count(made.out), 2);
        const Cap own = made.out.Caps[0];
        const Cap b_eight = Pass(a, Invoke(a, Call(a_signals, {8}, {}, 0, 1)).out.Caps[0], b);
        const Cap b_twelve = Pass(a, Invoke(a, Call(a_signals, {12}, {}, 0, 1)).out.Caps[0], b);

        // One waiting on the own queue is woken.
        const Pending waiting = Begin_Invoke(a, Receive(own, 1));
        EXPECT_EQ(Error_Of(Invoke(b, Call(b_eight)).out), 0u);
        const Outcome first = Finish(waiting);
        EXPECT_EQ(first.out.Endpoint(), Signal_Endpoint);
        EXPECT_EQ(Words_Of(first.out), std::vector<Word>{1u << 8});

        // Signals sent while none waits merge into one message there.
        EXPECT_EQ(Error_Of(Invoke(b, Call(b_twelve)).out), 0u);
        EXPECT_EQ(Error_Of(Invoke(b, Call(b_eight)).out), 0u);
        EXPECT_EQ(Words_Of(Invoke(a, Receive(own, 1)).out),
                  std::vector<Word>{(1u << 8) | (1u << 12)});
        for (const Cap queue : {own, general}) {
            Invocation_Record poll = Receive(queue);
            Invocation::Clear_Flag(poll, Invocation_Flag::BLOCK);
            EXPECT_EQ(Error_Of(Invoke(a, poll).out), Code(Error_Kind::REQUEST_WOULD_BLOCK));
        }
    }
}

// A blocking receive that sends two words waits at most that many nanoseconds (low word
// first): a call in time is delivered; past the limit the answer is REQUEST_WOULD_BLOCK, never
// early, and the process no longer receives on the queue; a limit of 0 does not wait.
TEST_F(Host_Kernel_Test, AReceiveWithATimeLimitEndsWhenNoCallComesInTime) {
    const Server s = Start_Server("server");
    const Agent c = Start("client");
    const Cap endpoint = Pass(s.agent, s.endpoint, c);
    const auto within = [&](std::uint64_t ns) {
        Invocation_Record r = Receive(s.receive);
        Invocation::Send_Word(r, static_cast<Word>(ns));
        Invocation::Send_Word(r, static_cast<Word>(ns >> 32));
        return r;
    };
    using Clock = std::chrono::steady_clock;
    const auto elapsed_ms = [](Clock::time_point since) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
    };

    auto start = Clock::now();
    EXPECT_EQ(Error_Of(Invoke(s.agent, within(0)).out), Code(Error_Kind::REQUEST_WOULD_BLOCK));
    const Outcome late = Invoke(s.agent, within(80'000'000));
    EXPECT_EQ(Error_Of(late.out), Code(Error_Kind::REQUEST_WOULD_BLOCK));
    EXPECT_FALSE(Invocation::Has_Flag(late.out, Invocation_Flag::SEND_WORDS));
    EXPECT_GE(elapsed_ms(start), 80);
    // The send after the limit is queued for the next receive, not handed to the one gone.
    EXPECT_EQ(Error_Of(Invoke(c, Send(endpoint, {5})).out), 0u);
    EXPECT_EQ(Words_Of(Invoke(s.agent, Receive(s.receive)).out), std::vector<Word>{5});

    // A call within the limit (over 32 bits of nanoseconds) is delivered as to any receive;
    // the limit is gone with it: a receive without one that follows is not ended by it.
    start = Clock::now();
    const Pending waiting = Begin_Invoke(s.agent, within(60'000'000'000));
    EXPECT_FALSE(Settles(waiting));
    EXPECT_EQ(Error_Of(Invoke(c, Send(endpoint, {6, 7})).out), 0u);
    EXPECT_EQ(Words_Of(Finish(waiting).out), (std::vector<Word>{6, 7}));
    EXPECT_LT(elapsed_ms(start), 30'000);
    const Pending short_one = Begin_Invoke(s.agent, within(40'000'000));
    EXPECT_EQ(Error_Of(Invoke(c, Send(endpoint, {8})).out), 0u);
    EXPECT_EQ(Words_Of(Finish(short_one).out), std::vector<Word>{8});
    const Pending plain = Begin_Invoke(s.agent, Receive(s.receive));
    EXPECT_FALSE(Settles(plain));
    EXPECT_FALSE(Settles(plain));
    EXPECT_EQ(Error_Of(Invoke(c, Send(endpoint, {9})).out), 0u);
    EXPECT_EQ(Words_Of(Finish(plain).out), std::vector<Word>{9});
}

// Receives waiting with limits end in the order of their limits, each once it is up.
TEST_F(Host_Kernel_Test, TimedReceivesEndInTheOrderOfTheirLimits) {
    const Server a = Start_Server("a");
    const Server b = Start_Server("b");
    const auto within = [&](const Server& s, std::uint64_t ns) {
        Invocation_Record r = Receive(s.receive);
        Invocation::Send_Word(r, static_cast<Word>(ns));
        Invocation::Send_Word(r, static_cast<Word>(ns >> 32));
        return Begin_Invoke(s.agent, r);
    };
    const auto start = std::chrono::steady_clock::now();
    const Pending longer = within(a, 250'000'000);
    const Pending shorter = within(b, 50'000'000);
    ASSERT_TRUE(kernel.Run_Until([&] { return shorter->done; }, 10000));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
    EXPECT_FALSE(longer->done);
    EXPECT_EQ(Error_Of(Finish(longer).out), Code(Error_Kind::REQUEST_WOULD_BLOCK));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
    EXPECT_EQ(Error_Of(shorter->out), Code(Error_Kind::REQUEST_WOULD_BLOCK));
}

TEST_F(Host_Kernel_Test, AServerThatEndsWakesItsCallersWithClosed) {
    Server s = Start_Server("server");
    const Agent a1 = Start("a1");
    const Agent a2 = Start("a2");
    const Cap e1 = Pass(s.agent, s.endpoint, a1);
    const Cap e2 = Pass(s.agent, s.endpoint, a2);
    const Pending held = Begin_Invoke(a1, Call(e1, {1}, {}, 1));
    ASSERT_NE(Invoke(s.agent, Receive(s.receive)).out.Reply_Cap, 0u);
    const Pending queued = Begin_Invoke(a2, Call(e2, {2}, {}, 1));
    EXPECT_FALSE(Settles(queued));

    const Outcome exit = Finish(Begin(s.agent, Op::EXIT, {3}));
    EXPECT_TRUE(exit.failed);
    ASSERT_TRUE(ends.count(s.agent.id));
    EXPECT_EQ(ends[s.agent.id].Reason, Host_Kernel::End_Reason::EXITED);
    EXPECT_EQ(ends[s.agent.id].Status, 3);
    EXPECT_EQ(Error_Of(Finish(held).out), Code(Error_Kind::CLOSED));
    EXPECT_EQ(Error_Of(Finish(queued).out), Code(Error_Kind::CLOSED));
    EXPECT_EQ(Error_Of(Invoke(a1, Call(e1, {3})).out), Code(Error_Kind::CLOSED));
    EXPECT_FALSE(kernel.Alive(s.agent.id));
}

TEST_F(Host_Kernel_Test, DestroyingABankEndsItsRunningProcessesAndTheirCallersGetErrors) {
    const Host_Cap bank = kernel.New_Bank();
    next_bank = bank;
    Server s = Start_Server("in-bank");
    next_bank = 0;
    const Agent caller = Start("caller");
    const Agent destroyer = Start("destroyer");
    const Cap e = Pass(s.agent, s.endpoint, caller);
    const Pending held = Begin_Invoke(caller, Call(e, {1}, {}, 1));
    ASSERT_NE(Invoke(s.agent, Receive(s.receive)).out.Reply_Cap, 0u);

    const Cap mine = Give(destroyer, bank);
    const Cap destroy =
        Invoke(destroyer, Call(mine, {0, B::Destroy_Slot, 1}, {}, 0, 1)).out.Caps[0];
    EXPECT_EQ(Error_Of(Invoke(destroyer, Call(destroy)).out), 0u);
    kernel.Run_Until([&] { return ends.count(s.agent.id) != 0; }, 1000);
    ASSERT_TRUE(ends.count(s.agent.id));
    EXPECT_EQ(ends[s.agent.id].Reason, Host_Kernel::End_Reason::DESTROYED);
    EXPECT_EQ(Error_Of(Finish(held).out), Code(Error_Kind::CLOSED));
    EXPECT_EQ(Error_Of(Invoke(caller, Call(e, {2})).out), Code(Error_Kind::CLOSED));
    EXPECT_EQ(Error_Of(Invoke(destroyer, Call(destroy)).out), Code(Error_Kind::INVALID_CAPABILITY));
    // The prime bank, which every bank is made below, cannot be destroyed.
    const Cap prime = Give(destroyer, kernel.Prime_Bank());
    const Cap prime_destroy =
        Invoke(destroyer, Call(prime, {0, B::Destroy_Slot, 1}, {}, 0, 1)).out.Caps[0];
    EXPECT_EQ(Error_Of(Invoke(destroyer, Call(prime_destroy)).out), Code(Error_Kind::NO_ACCESS));
    EXPECT_TRUE(kernel.Alive(caller.id));
    EXPECT_TRUE(kernel.Alive(destroyer.id));
    EXPECT_TRUE(reports.empty());
}

TEST_F(Host_Kernel_Test, AHostileProcessIsRefusedWhileOthersGoOnWorking) {
    Server b = Start_Server("b");
    const Agent a = Start("a");
    const Agent h = Start("hostile");
    const Cap a_to_b = Pass(b.agent, b.endpoint, a);
    const Cap h_to_b = Pass(b.agent, b.endpoint, h);

    const auto raw = [](Word control, Word length, std::size_t extra) {
        std::vector<std::uint8_t> m(Host_Wire::Fixed_Size + extra);
        Invocation_Record r{};
        r.Control = control;
        r.Capability = 9;
        r.Buffer_Length = length;
        std::memcpy(m.data() + Host_Wire::Head_Size, &r, Record_Size);
        return m;
    };
    const Word send_buffer =
        Invocation::Call_Control | Invocation::Flag_Bit(Invocation_Flag::SEND_BUFFER);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> message;
        Word padded_to;
    };
    const std::vector<Case> cases = {
        {"garbage", std::vector<std::uint8_t>(100, 0xFF), 0},
        {"truncated", std::vector<std::uint8_t>(10, 0), 0},
        {"oversized", std::vector<std::uint8_t>(1, 0), 300 * 1024},
        {"short buffer", raw(send_buffer, 100, 10), 0},
        {"buffer over the limit", raw(send_buffer, 1u << 20, 0), 0},
        {"send and receive at once",
         raw(Invocation::Call_Control | Invocation::Receive_Control, 0, 0), 0},
    };
    Word round = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome o = Finish(Begin(h, Op::RAW, {0, c.padded_to}, {}, c.message));
        ASSERT_GE(o.bytes.size(), Host_Wire::Reply_Fixed_Size);
        Invocation_Record answer;
        std::memcpy(&answer, o.bytes.data() + Host_Wire::Reply_Head_Size, Record_Size);
        EXPECT_EQ(Error_Of(answer), Code(Error_Kind::REQUEST_ERROR));
        Round_Trip(a, a_to_b, b, ++round);
    }
    // Bad cap numbers: invoked and sent.
    EXPECT_EQ(Error_Of(Invoke(h, Call(9999)).out), Code(Error_Kind::INVALID_CAPABILITY));
    EXPECT_EQ(Error_Of(Invoke(h, Call(0)).out), Code(Error_Kind::INVALID_CAPABILITY));
    EXPECT_EQ(Error_Of(Invoke(h, Call(h_to_b, {}, {777})).out),
              Code(Error_Kind::INVALID_CAPABILITY));
    EXPECT_EQ(Error_Of(Invoke(h, Reply(h_to_b)).out), Code(Error_Kind::INVALID_OPERATION));
    Round_Trip(a, a_to_b, b, ++round);

    // Each refusal was reported once, naming the process and the cap.
    EXPECT_EQ(reports.size(), cases.size() + 1);
    for (const auto& text : reports)
        EXPECT_NE(text.find("(hostile) cap "), std::string::npos) << text;
    EXPECT_NE(reports.back().find("cap 777"), std::string::npos) << reports.back();

    // A second request while the first waits ends the process.
    Invocation_Record wait = Receive(2);
    std::vector<std::uint8_t> two(2 * Host_Wire::Fixed_Size);
    std::memcpy(two.data() + Host_Wire::Head_Size, &wait, Record_Size);
    std::memcpy(two.data() + Host_Wire::Fixed_Size + Host_Wire::Head_Size, &wait, Record_Size);
    const Outcome broke = Finish(Begin(h, Op::RAW_TWICE, {Word{Host_Wire::Fixed_Size}}, {}, two));
    EXPECT_TRUE(broke.failed);
    ASSERT_TRUE(ends.count(h.id));
    EXPECT_EQ(ends[h.id].Reason, Host_Kernel::End_Reason::BROKE_PROTOCOL);
    EXPECT_NE(reports.back().find("(hostile)"), std::string::npos);
    Round_Trip(a, a_to_b, b, ++round);
    EXPECT_TRUE(kernel.Alive(a.id));
    EXPECT_TRUE(kernel.Alive(b.agent.id));
}

// A request posted on the request page is taken and checked as one on the socket: the page is
// the process's to write, so a length it gives past the page or short of a request is refused.
TEST_F(Host_Kernel_Test, ARequestPostedOnTheRequestPageIsTakenAndCheckedLikeOneOnTheSocket) {
    const Agent h = Start("hostile", 64, KERNEL_TEST_AGENT_UNCONFINED);
    std::vector<std::uint8_t> call(Host_Wire::Fixed_Size);
    Invocation_Record r{};
    r.Control = Invocation::Call_Control;
    r.Capability = 9999;
    std::memcpy(call.data() + Host_Wire::Head_Size, &r, Record_Size);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> message;
        Word length; // 0: the message's own
        Error_Kind error;
    };
    const std::vector<Case> cases = {
        {"a call on a cap it does not hold", call, 0, Error_Kind::INVALID_CAPABILITY},
        {"a length past the page", call, 0xFFFF'FFFF, Error_Kind::REQUEST_ERROR},
        {"a length past the page's room", call, Host_Wire::Page_Size, Error_Kind::REQUEST_ERROR},
        {"shorter than a request", std::vector<std::uint8_t>(10, 0), 0, Error_Kind::REQUEST_ERROR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome o = Finish(Begin(h, Op::POST_RAW, {c.length}, {}, c.message));
        ASSERT_FALSE(o.failed);
        EXPECT_EQ(o.status, Word{Host_Wire::REQUEST_EMPTY}); // taken, and given back
        ASSERT_GE(o.bytes.size(), Host_Wire::Reply_Fixed_Size);
        Invocation_Record answer;
        std::memcpy(&answer, o.bytes.data() + Host_Wire::Reply_Head_Size, Record_Size);
        EXPECT_EQ(Error_Of(answer), Code(c.error));
    }
    EXPECT_TRUE(kernel.Alive(h.id));
    EXPECT_EQ(reports.size(), cases.size() - 1);
    for (const auto& text : reports)
        EXPECT_NE(text.find("(hostile)"), std::string::npos) << text;
}

TEST_F(Host_Kernel_Test, TheHeapGrowsWithinItsLimitAndIsMappedExactlyToItsBound) {
    const Agent a = Start("a", 64);
    const Cap heap_method =
        Invoke(a, Call(1, {0, P::Heap_Interface_Slot, 1}, {}, 0, 1)).out.Caps[0];
    const Cap heap = Invoke(a, Call(heap_method, {}, {}, 0, 1)).out.Caps[0];
    const Outcome page = Invoke(a, Call(heap, {0, 0, 2}, {}, 0, 2));
    ASSERT_EQ(Invocation::Sent_Cap_Count(page.out), 2);
    const Cap current = page.out.Caps[0];
    const Cap request = page.out.Caps[1];
    const auto bound = [&] { return Words_Of(Invoke(a, Call(current, {}, {}, 1)).out); };
    const auto ask = [&](Word pages) { return Error_Of(Invoke(a, Call(request, {pages})).out); };

    EXPECT_EQ(bound(), std::vector<Word>{Heap_Base_Page});
    EXPECT_EQ(ask(Heap_Base_Page + 16), 0u);
    EXPECT_EQ(bound(), std::vector<Word>{Heap_Base_Page + 16});
    EXPECT_EQ(Finish(Begin(a, Op::TOUCH, {Host_Wire::Heap_Window_Base, 16 * 4096, 3})).status, 1u);

    EXPECT_EQ(ask(Heap_Base_Page + 65), Code(Error_Kind::REQUEST_ERROR));
    EXPECT_EQ(bound(), std::vector<Word>{Heap_Base_Page + 16});
    EXPECT_EQ(ask(Heap_Base_Page - 1), Code(Error_Kind::REQUEST_ERROR));
    EXPECT_EQ(ask(Heap_Base_Page + 64), 0u);
    EXPECT_EQ(
        Finish(Begin(a, Op::TOUCH, {Host_Wire::Heap_Window_Base + 63 * 4096, 4096, 5})).status, 1u);

    // Pages given back are unmapped: touching one ends the process.
    EXPECT_EQ(ask(Heap_Base_Page + 16), 0u);
    EXPECT_EQ(bound(), std::vector<Word>{Heap_Base_Page + 16});
    EXPECT_TRUE(
        Finish(Begin(a, Op::TOUCH, {Host_Wire::Heap_Window_Base + 20 * 4096, 1, 0})).failed);
    ASSERT_TRUE(ends.count(a.id));
    EXPECT_EQ(ends[a.id].Reason, Host_Kernel::End_Reason::CRASHED);
    EXPECT_EQ(ends[a.id].Status, SIGSEGV);
}

// A session's storage is seen in its bank's counts: a process's heap is one region of its bank
// while it holds pages, and what it held goes back when it ends.
TEST_F(Host_Kernel_Test, AProcesssHeapIsOneRegionOfItsBankWhileItHoldsPages) {
    const Host_Cap bank = kernel.New_Bank();
    next_bank = bank;
    const Agent a = Start("a", 64);
    next_bank = 0;
    const Agent watcher = Start("watcher");
    const Cap heap_method =
        Invoke(a, Call(1, {0, P::Heap_Interface_Slot, 1}, {}, 0, 1)).out.Caps[0];
    const Cap heap = Invoke(a, Call(heap_method, {}, {}, 0, 1)).out.Caps[0];
    const Cap request = Invoke(a, Call(heap, {0, 0, 2}, {}, 0, 2)).out.Caps[1];
    const auto ask = [&](Word pages) { return Error_Of(Invoke(a, Call(request, {pages})).out); };
    const Cap its_bank = Give(watcher, bank);
    const Cap usage =
        Invoke(watcher, Call(its_bank, {0, B::Get_Usage_Slot, 1}, {}, 0, 1)).out.Caps[0];
    // Pages and regions in use.
    const auto in_use = [&] {
        const std::vector<Word> words = Words_Of(Invoke(watcher, Call(usage, {}, {}, 6)).out);
        return words.size() >= 3 ? std::vector<Word>{words[0], words[2]} : words;
    };

    EXPECT_EQ(in_use(), (std::vector<Word>{0, 0}));
    EXPECT_EQ(ask(Heap_Base_Page + 16), 0u);
    EXPECT_EQ(in_use(), (std::vector<Word>{16, 1}));
    EXPECT_EQ(ask(Heap_Base_Page + 20), 0u);
    EXPECT_EQ(in_use(), (std::vector<Word>{20, 1}));
    EXPECT_EQ(ask(Heap_Base_Page), 0u);
    EXPECT_EQ(in_use(), (std::vector<Word>{0, 0}));
    EXPECT_EQ(ask(Heap_Base_Page + 4), 0u);
    EXPECT_EQ(in_use(), (std::vector<Word>{4, 1}));
    EXPECT_TRUE(Finish(Begin(a, Op::EXIT, {0})).failed);
    kernel.Run_Until([&] { return ends.count(a.id) != 0; }, 1000);
    EXPECT_EQ(in_use(), (std::vector<Word>{0, 0}));
}

TEST_F(Host_Kernel_Test, TheRunTimeHeapGrowsThroughTheHeapObjectUpToTheLimit) {
    const Agent a = Start("a", 64);
    const Word small = Finish(Begin(a, Op::MALLOC, {100 * 1024})).status;
    EXPECT_GE(small, Host_Wire::Heap_Window_Base);
    EXPECT_LT(small, Host_Wire::Heap_Window_Base + 64 * 4096);
    EXPECT_EQ(Finish(Begin(a, Op::TOUCH, {small, 100 * 1024, 9})).status, 1u);
    EXPECT_EQ(Finish(Begin(a, Op::MALLOC, {300 * 1024})).status, 0u);
    EXPECT_NE(Finish(Begin(a, Op::MALLOC, {100 * 1024})).status, 0u);
    EXPECT_TRUE(kernel.Alive(a.id));
}

TEST_F(Host_Kernel_Test, TheProcessObjectHandsOutItsMethodCapsInSlotOrder) {
    const Agent a = Start("a");
    const Agent b = Start("b");
    std::vector<Cap> methods;
    for (Word first = 0; first < P::Process_Method_Count; first += 4) {
        const Outcome o = Invoke(a, Call(1, {0, first, 4}, {}, 0, 4));
        ASSERT_EQ(Invocation::Sent_Cap_Count(o.out), 4);
        methods.insert(methods.end(), o.out.Caps.begin(), o.out.Caps.end());
    }
    // A page past the last method is refused, as a served object refuses it.
    const Outcome past = Invoke(a, Call(1, {0, P::Process_Method_Count, 4}, {}, 0, 4));
    EXPECT_FALSE(Invocation::Has_Flag(past.out, Invocation_Flag::SEND_CAPS));
    EXPECT_EQ(Error_Of(past.out), Code(Error_Kind::INVALID_OPERATION));

    // Get_Object_Id: two words, one id per process.
    const auto id_of = [&](const Agent& agent, Cap method) {
        const auto words = Words_Of(Invoke(agent, Call(method, {}, {}, 2)).out);
        return words.size() == 2 ? (std::uint64_t{words[1]} << 32) | words[0] : 0;
    };
    const std::uint64_t a_id = id_of(a, methods[P::Get_Object_Id_Slot]);
    EXPECT_NE(a_id, 0u);
    EXPECT_NE(id_of(b, Invoke(b, Call(1, {0, P::Get_Object_Id_Slot, 1}, {}, 0, 1)).out.Caps[0]),
              a_id);
    // Bank and Control_Cap give a cap each; Add_Segment without its words is refused.
    const Outcome bank = Invoke(a, Call(methods[P::Bank_Slot], {}, {}, 0, 1));
    EXPECT_EQ(Error_Of(bank.out), 0u);
    EXPECT_EQ(Invocation::Sent_Cap_Count(bank.out), 1);
    EXPECT_EQ(
        Invocation::Sent_Cap_Count(Invoke(a, Call(methods[P::Control_Cap_Slot], {}, {}, 0, 1)).out),
        1);
    EXPECT_EQ(Error_Of(Invoke(a, Call(methods[P::Add_Segment_Slot])).out),
              Code(Error_Kind::REQUEST_ERROR));
    // The Caps.Cap ancestor holds Destroy and Get_Object_Id.
    const Cap as_cap =
        Invoke(a, Call(1, {Ancestor_Number(Interfaces::Caps::Cap::Cap_Interface)}, {}, 0, 1))
            .out.Caps[0];
    const Cap its_id =
        Invoke(a, Call(as_cap, {0, Interfaces::Caps::Cap::Get_Object_Id_Slot, 1}, {}, 0, 1))
            .out.Caps[0];
    EXPECT_EQ(id_of(a, its_id), a_id);

    // Publish_Interface, then Published_Interface gives a copy back.
    bool published = false;
    kernel.On_Publish = [&](Process_Id id) { published = id == a.id; };
    const Cap create = Give(a, create_endpoint);
    const Cap endpoint = Make_Endpoint(a, create, 0xAB, 3);
    EXPECT_EQ(Error_Of(Invoke(a, Call(methods[P::Publish_Interface_Slot], {}, {endpoint})).out),
              0u);
    kernel.Run_Until([&] { return published; }, 1000);
    EXPECT_TRUE(published);
    const Host_Cap copy = kernel.Published(a.id);
    EXPECT_NE(copy, 0u);
    const Outcome again = Invoke(a, Call(methods[P::Published_Interface_Slot], {}, {}, 0, 1));
    EXPECT_EQ(Invocation::Sent_Cap_Count(again.out), 1);

    // Destroy on another process's object ends it.
    const Cap b_object = Pass(b, 1, a);
    const Cap b_destroy = Invoke(a, Call(b_object, {0, P::Destroy_Slot, 1}, {}, 0, 1)).out.Caps[0];
    EXPECT_EQ(Error_Of(Invoke(a, Call(b_destroy)).out), 0u);
    kernel.Run_Until([&] { return ends.count(b.id) != 0; }, 1000);
    EXPECT_EQ(ends[b.id].Reason, Host_Kernel::End_Reason::DESTROYED);
    EXPECT_EQ(Error_Of(Invoke(a, Call(b_destroy)).out), Code(Error_Kind::INVALID_CAPABILITY));
}

TEST_F(Host_Kernel_Test, DeletedCapsFreeTheLowestNumberSoASecondDeleteHitsTheNewCap) {
    const Agent a = Start("a");
    const Cap create = Give(a, create_endpoint);
    const Cap first = Make_Receive(a, create);
    const Cap second = Make_Receive(a, create);
    ASSERT_EQ(second, first + 1);
    const Invocation_Record del = Record(Invocation::Delete_Control, first, {}, {});
    EXPECT_EQ(Error_Of(Invoke(a, del).out), 0u);
    EXPECT_EQ(Error_Of(Invoke(a, Call(first)).out), Code(Error_Kind::INVALID_CAPABILITY));
    const Cap reused = Make_Endpoint(a, create, 0xE, 0);
    EXPECT_EQ(reused, first);
    // The double delete removes the endpoint made since.
    EXPECT_EQ(Error_Of(Invoke(a, del).out), 0u);
    EXPECT_EQ(Error_Of(Invoke(a, Send(reused)).out), Code(Error_Kind::INVALID_CAPABILITY));
    EXPECT_EQ(Error_Of(Invoke(a, del).out), Code(Error_Kind::INVALID_CAPABILITY));
    EXPECT_EQ(Error_Of(Invoke(a, Call(0)).out), Code(Error_Kind::INVALID_CAPABILITY));
}

TEST_F(Host_Kernel_Test, TheTwoCapFormMakesAQueueOfItsOwn) {
    const Agent a = Start("a");
    const Agent b = Start("b");
    const Cap create = Give(a, create_endpoint);
    // SEND, BLOCK, three words, two caps taken, no reply cap.
    Invocation_Record r{};
    r.Control = 0x2041290;
    r.Capability = create;
    r.Data[0] = 0x77;
    r.Data[2] = 5;
    const Outcome made = Invoke(a, r);
    ASSERT_EQ(Invocation::Sent_Cap_Count(made.out), 2);
    const Cap own_queue = made.out.Caps[0];
    const Cap endpoint = made.out.Caps[1];
    const Cap default_queue = Make_Receive(a, create);
    const Cap at_b = Pass(a, endpoint, b);
    EXPECT_EQ(Error_Of(Invoke(b, Send(at_b, {4})).out), 0u);
    Invocation_Record poll = Receive(default_queue);
    Invocation::Clear_Flag(poll, Invocation_Flag::BLOCK);
    EXPECT_EQ(Error_Of(Invoke(a, poll).out), Code(Error_Kind::REQUEST_WOULD_BLOCK));
    const Outcome got = Invoke(a, Receive(own_queue));
    EXPECT_EQ(got.out.Endpoint(), 0x77u);
    EXPECT_EQ(got.out.Identifier, 5u);
    EXPECT_EQ(Words_Of(got.out), std::vector<Word>{4});
}

TEST_F(Host_Kernel_Test, AProcessStartedWithChosenCapsHoldsExactlyThemAndEndsThroughTheExitCap) {
    const Host_Cap exit = kernel.Exit_Cap();
    const Agent module = Start_With_Caps("module", {create_endpoint, exit, 0});
    // Cap 3 was left empty: it is the first number a new cap takes, here the reply cap of an
    // instruction. Cap 1 is the create-endpoint cap: with no words, a receive cap.
    EXPECT_EQ(Finish(Begin(module, Op::GIVE)).given.Reply_Cap, 3u);
    const Outcome made = Invoke(module, Call(1, {}, {}, 0, 1));
    EXPECT_EQ(Error_Of(made.out), 0u);
    EXPECT_EQ(Invocation::Sent_Cap_Count(made.out), 1);
    // The exit cap takes no words; with none it ends the invoker, which gets no answer.
    EXPECT_EQ(Error_Of(Invoke(module, Call(2, {1})).out), Code(Error_Kind::REQUEST_ERROR));
    EXPECT_TRUE(Finish(Begin_Invoke(module, Send(2))).failed);
    ASSERT_TRUE(ends.count(module.id));
    EXPECT_EQ(ends[module.id].Reason, Host_Kernel::End_Reason::EXITED);
    EXPECT_EQ(ends[module.id].Status, 0);

    // A cap number the host does not hold is refused before anything starts.
    Host_Kernel::Process_Options bad;
    bad.Executable = KERNEL_TEST_AGENT;
    bad.Initial_Caps = {create_endpoint, 99999};
    std::string error;
    const std::size_t before = kernel.Live_Processes();
    EXPECT_EQ(kernel.Create_Process(bad, error), 0u);
    EXPECT_NE(error.find("initial cap 2"), std::string::npos) << error;
    EXPECT_EQ(kernel.Live_Processes(), before);
}

TEST_F(Host_Kernel_Test, DeclaredEndpointIdsAreFetchedThroughTheProcessObjectByIdAndIndex) {
    constexpr std::uint64_t id = Interfaces::Caps::Constructor::Create_Endpoint;
    const Agent server = Start("server");
    const Agent creator = Start("creator");
    const Cap create = Give(server, create_endpoint);
    const Cap queue = Make_Receive(server, create);
    const Cap server_object = Pass(server, 1, creator);
    const auto fetch = [&](std::uint64_t which, Word index) {
        return Invoke(creator,
                      Call(server_object,
                           {static_cast<Word>(which), static_cast<Word>(which >> 32), index}, {}, 0,
                           1))
            .out;
    };
    // Nothing declared yet: no cap, and no error.
    Invocation_Record none = fetch(id, 0);
    EXPECT_EQ(Error_Of(none), 0u);
    EXPECT_FALSE(Invocation::Has_Flag(none, Invocation_Flag::SEND_CAPS));
    EXPECT_EQ(kernel.Endpoint_Cap(server.id, id, 0), 0u);

    // The id alone declares it; taking no cap, the server gets none.
    const Outcome declared = Invoke(server, Send(create, {static_cast<Word>(id), id >> 32}));
    EXPECT_EQ(Error_Of(declared.out), 0u);
    EXPECT_FALSE(Invocation::Has_Flag(declared.out, Invocation_Flag::SEND_CAPS));
    const Invocation_Record got = fetch(id, 15);
    ASSERT_EQ(Invocation::Sent_Cap_Count(got), 1);
    // A call on the fetched cap reaches the server's queue with the index as identifier, and
    // the host's own form gives such a cap too.
    const Host_Cap from_host = kernel.Endpoint_Cap(server.id, id, 9);
    ASSERT_NE(from_host, 0u);
    const Pending call = Begin_Invoke(creator, Call(got.Caps[0], {5}, {}, 1));
    bool host_answered = false;
    kernel.Host_Call(from_host, Message{{6}}, [&](Received& in) { host_answered = !in.Is_Error; });
    std::map<Word, Word> identifiers; // by the word each call sent
    for (int i = 0; i < 2; ++i) {
        const Outcome at_server = Invoke(server, Receive(queue));
        EXPECT_EQ(at_server.out.Endpoint(), id);
        const auto words = Words_Of(at_server.out);
        ASSERT_EQ(words.size(), 1u);
        identifiers[words[0]] = at_server.out.Identifier;
        Invoke(server, Reply(at_server.out.Reply_Cap));
    }
    EXPECT_EQ(identifiers, (std::map<Word, Word>{{5, 15}, {6, 9}}));
    EXPECT_EQ(Error_Of(Finish(call).out), 0u);
    EXPECT_TRUE(kernel.Run_Until([&] { return host_answered; }, 1000));
    // Another id is still unknown, and a page of method caps still starts with the word 0.
    EXPECT_FALSE(Invocation::Has_Flag(fetch(id + 1, 0), Invocation_Flag::SEND_CAPS));
    EXPECT_EQ(
        Invocation::Sent_Cap_Count(
            Invoke(creator, Call(server_object, {0, P::Get_Object_Id_Slot, 1}, {}, 0, 1)).out),
        1);

    // Once the server is gone its ids fetch nothing.
    kernel.Destroy(server.id);
    EXPECT_EQ(kernel.Endpoint_Cap(server.id, id, 0), 0u);
    EXPECT_FALSE(Invocation::Has_Flag(fetch(id, 0), Invocation_Flag::SEND_CAPS));
}

TEST_F(Host_Kernel_Test, ALaunchedProcesssPublishedInterfaceComesOnceItFirstWaits) {
    namespace L = Interfaces::Processes::Launch;
    namespace PC = Interfaces::Processes::Process_Control;
    const Agent a = Start("a");
    const Cap launcher = Give(a, kernel.Launcher_Cap("late", KERNEL_LATE_PUBLISHER, ""));
    const Cap bank = Give(a, kernel.New_Bank());
    const Outcome method = Invoke(a, Call(launcher, {0, L::Launch_Slot, 1}, {}, 0, 1));
    ASSERT_EQ(Invocation::Sent_Cap_Count(method.out), 1);
    const Outcome made = Invoke(a, Call(method.out.Caps[0], {}, {bank}, 0, 1));
    ASSERT_EQ(Invocation::Sent_Cap_Count(made.out), 1);
    const Cap control = made.out.Caps[0];
    const Outcome published =
        Invoke(a, Call(control, {0, PC::Published_Interface_Slot, 1}, {}, 0, 1));
    ASSERT_EQ(Invocation::Sent_Cap_Count(published.out), 1);
    // Asked at once, however long the program took to publish: its endpoint, not null.
    const Outcome got = Invoke(a, Call(published.out.Caps[0], {}, {}, 0, 1));
    EXPECT_EQ(Error_Of(got.out), 0u);
    EXPECT_EQ(Invocation::Sent_Cap_Count(got.out), 1);
    // The control's page past its last method is refused.
    EXPECT_EQ(
        Error_Of(Invoke(a, Call(control, {0, PC::Process_Control_Method_Count, 1}, {}, 0, 1)).out),
        Code(Error_Kind::INVALID_OPERATION));
}

TEST_F(Host_Kernel_Test, AConfinedProcessThatCallsTheHostIsEndedAndReported) {
    Server server = Start_Server("server");
    const Agent client = Start("client");
    const Cap endpoint = Pass(server.agent, server.endpoint, client);
    const Agent prying = Start("prying");
    EXPECT_TRUE(Finish(Begin(prying, Op::OPEN)).failed);
    ASSERT_TRUE(ends.count(prying.id));
    EXPECT_EQ(ends[prying.id].Reason, Host_Kernel::End_Reason::CRASHED);
    EXPECT_EQ(ends[prying.id].Status, SIGSYS);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("(prying): made a system call outside its confinement"),
              std::string::npos)
        << reports[0];
    // The others go on; a program built on the unconfined backend may use the host.
    Round_Trip(client, endpoint, server, 1);
    const Agent stand_in = Start("stand-in", 64, KERNEL_TEST_AGENT_UNCONFINED);
    const Outcome opened = Finish(Begin(stand_in, Op::OPEN));
    EXPECT_FALSE(opened.failed);
    EXPECT_LT(opened.status, 1024u); // a file descriptor
    EXPECT_TRUE(kernel.Alive(stand_in.id));
}

// A host file the kernel's own process holds open without close-on-exec (as a shell may leave
// one) is not inherited: a stand-in holds only its standard streams and its channel, and a
// confined program that maps the descriptor's number is ended by its confinement.
TEST_F(Host_Kernel_Test, AProcessStartsWithOnlyItsChannelAndMapsNoDescriptorItWasNotGiven) {
    std::FILE* host_file = std::tmpfile();
    ASSERT_NE(host_file, nullptr);
    std::fputs("a host file no program was given", host_file);
    std::fflush(host_file);
    const int inherited = fcntl(fileno(host_file), F_DUPFD, 7);
    ASSERT_GE(inherited, 7);

    const Agent stand_in = Start("stand-in", 64, KERNEL_TEST_AGENT_UNCONFINED);
    const Outcome held = Finish(Begin(stand_in, Op::DESCRIPTORS));
    std::vector<std::uint32_t> descriptors(held.bytes.size() / 4);
    std::memcpy(descriptors.data(), held.bytes.data(), descriptors.size() * 4);
    ASSERT_FALSE(descriptors.empty());
    EXPECT_EQ(descriptors.back(), static_cast<std::uint32_t>(Host_Wire::Channel_Fd));

    const Agent prying = Start("prying");
    EXPECT_TRUE(Finish(Begin(prying, Op::MAP_FD,
                             {static_cast<Word>(inherited), Host_Wire::Shared_Window_Base}))
                    .failed);
    ASSERT_TRUE(ends.count(prying.id));
    EXPECT_EQ(ends[prying.id].Status, SIGSYS);
    ASSERT_FALSE(reports.empty());
    EXPECT_NE(reports.back().find("(prying): made a system call outside its confinement"),
              std::string::npos)
        << reports.back();
    close(inherited);
    std::fclose(host_file);
}

// A program that takes a segment's memfd off its channel itself may map it as the grant allows
// and no further: a read-only grant comes as a descriptor opened read-only.
TEST_F(Host_Kernel_Test, ASegmentGrantedReadOnlyCannotBeMappedWritableByTheProgramItself) {
    const Agent a = Start("a");
    const Cap bank = Give(a, kernel.Prime_Bank());
    const Cap reserve =
        Invoke(a, Call(bank, {0, B::Reserve_Storage_Slot, 1}, {}, 0, 1)).out.Caps[0];
    const Cap region = Invoke(a, Call(reserve, {4 * 4096, 0}, {}, 0, 1)).out.Caps[0];
    const Cap add_segment = Invoke(a, Call(1, {0, P::Add_Segment_Slot, 1}, {}, 0, 1)).out.Caps[0];
    ASSERT_NE(region, 0u);
    ASSERT_NE(add_segment, 0u);
    struct Case {
        Word rights;
        Word map_writable;
        Word mapped;
    };
    const Case cases[] = {{1, 1, 0}, {1, 0, 1}, {3, 1, 1}};
    Word page = Host_Wire::Shared_First_Page;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "rights " << c.rights << " writable " << c.map_writable);
        // Add_Segment (first, end, offset, rights) with the region, sent raw.
        const Invocation_Record r = Call(add_segment, {page, page + 1, 0, c.rights}, {region});
        std::vector<std::uint8_t> raw(Host_Wire::Fixed_Size);
        Host_Wire::Request_Head head;
        std::memcpy(raw.data(), &head, Host_Wire::Head_Size);
        std::memcpy(raw.data() + Host_Wire::Head_Size, &r, Record_Size);
        const Outcome o = Finish(Begin(a, Op::RAW_MAP, {c.map_writable}, {}, raw));
        ASSERT_FALSE(o.failed);
        EXPECT_EQ(o.status, c.mapped);
        page += 2;
    }
    EXPECT_TRUE(kernel.Alive(a.id));
}

// A process that makes and deletes endpoints all its life is not refused: only the endpoints
// it holds count against its limit of 65,536.
TEST_F(Host_Kernel_Test, EndpointsAProcessDeletedNoLongerCountAgainstItsLimit) {
    const Agent a = Start("a");
    const Cap create = Give(a, create_endpoint);
    constexpr Word made = 70'000;
    EXPECT_EQ(Finish(Begin(a, Op::ENDPOINT_CHURN, {create, made})).status, made);
}

// The record of a process that is gone is used again once nothing names it, under an id that
// never names the old process; while a cap names the process, its record stays.
TEST_F(Host_Kernel_Test, TheRecordOfAGoneProcessIsUsedAgainUnderANewId) {
    const auto gone = [&](const Agent& agent) {
        kernel.Destroy(agent.id);
        kernel.Run_Until([&] { return ends.count(agent.id) != 0; }, 1000);
        // The Linux process is reaped from its pidfd a moment later.
        kernel.Run_Until([] { return false; }, 50);
    };
    const Agent first = Start("first");
    gone(first);
    const Agent second = Start("second");
    EXPECT_EQ(second.id & 0xFFFF, first.id & 0xFFFF);
    EXPECT_NE(second.id, first.id);
    EXPECT_FALSE(kernel.Alive(first.id));
    EXPECT_EQ(kernel.Name(first.id), "");
    kernel.Destroy(first.id); // names nothing now
    EXPECT_TRUE(kernel.Alive(second.id));
    EXPECT_EQ(kernel.Name(second.id), "second");
    EXPECT_EQ(kernel.Process_Cap(first.id), 0u);

    // A cap on the second process keeps its record while the process is gone.
    const Host_Cap held = kernel.Process_Cap(second.id);
    gone(second);
    const Agent third = Start("third");
    EXPECT_NE(third.id & 0xFFFF, second.id & 0xFFFF);
    kernel.Release(held);
    kernel.Run_Until([] { return false; }, 20);
    const Agent fourth = Start("fourth");
    EXPECT_EQ(fourth.id & 0xFFFF, second.id & 0xFFFF);
    EXPECT_TRUE(kernel.Alive(third.id) && kernel.Alive(fourth.id));
}

// A server that holds many calls with writable buffers answers each with its bytes written back
// whole, the first after twenty others came.
TEST_F(Host_Kernel_Test, AHeldCallsWriteBackArrivesWholeAfterTwentyOtherHeldCalls) {
    Server server = Start_Server("server");
    const Host_Cap endpoint = Take(server.agent, server.endpoint);
    constexpr int calls = 21;
    constexpr Word length = 32;
    std::vector<std::optional<Received>> answers(calls);
    for (int i = 0; i < calls; ++i) {
        Message m;
        m.Words = {static_cast<Word>(i)};
        m.Has_Buffer = true;
        m.Writable = true;
        m.Buffer.assign(length, static_cast<std::uint8_t>('a' + i));
        kernel.Host_Call(endpoint, m, [&answers, i](Received& in) { answers[i] = in; });
    }
    Invocation_Record receive = Receive(server.receive);
    Invocation::Set_Flag(receive, Invocation_Flag::SEND_BUFFER);
    receive.Buffer_Address = 0;
    receive.Buffer_Length = 0;
    std::vector<std::uint8_t> record(Record_Size);
    std::memcpy(record.data(), &receive, Record_Size);
    std::vector<Cap> held;
    Word area = 0;
    for (int i = 0; i < calls; ++i) {
        const Outcome got = Finish(Begin(server.agent, Op::INVOKE, {0}, {}, record));
        ASSERT_EQ(Words_Of(got.out), std::vector<Word>{static_cast<Word>(i)});
        held.push_back(got.out.Reply_Cap);
        area = got.out.Buffer_Address;
    }
    // The held calls are answered first to last, each after the server wrote its answer where
    // the bytes landed.
    for (int i = 0; i < calls; ++i) {
        const Word fill = 'A' + static_cast<Word>(i);
        EXPECT_EQ(Finish(Begin(server.agent, Op::TOUCH, {area, length, fill})).status, 1u);
        Invoke(server.agent, Reply(held[i], {0}));
        kernel.Run_Until([&] { return answers[i].has_value(); }, 1000);
        ASSERT_TRUE(answers[i].has_value()) << i;
        std::string expected;
        for (Word b = 0; b < length; ++b)
            expected += static_cast<char>(fill + b);
        EXPECT_EQ(Text(answers[i]->Buffer), expected) << "call " << i;
    }
}

TEST_F(Host_Kernel_Test, TracingDescribesEachInvocationWithItsNamesAndOutcomeUnlessAskedNotTo) {
    std::vector<std::string> lines;
    kernel.Trace.Sink = [&](std::string_view line) { lines.emplace_back(line); };
    kernel.Trace.Names = [](Invocation::Endpoint_Id id) {
        return id == 0x5E ? std::string_view{"Tests.Server.Ask"} : std::string_view{};
    };
    Server server = Start_Server("server");
    const Agent client = Start("client");
    const Cap endpoint = Pass(server.agent, server.endpoint, client);
    lines.clear();
    Round_Trip(client, endpoint, server, 7);
    Invocation_Record quiet = Call(9999);
    Invocation::Set_Flag(quiet, Invocation_Flag::NO_TRACE);
    Invoke(client, quiet);
    Invoke(client, Call(9998));

    const auto has = [&](const std::string& text) {
        for (const auto& line : lines) {
            if (line.find(text) != std::string::npos)
                return true;
        }
        return false;
    };
    const std::string client_name = "process " + std::to_string(client.id) + " (client)";
    const std::string server_name = "process " + std::to_string(server.agent.id) + " (server)";
    EXPECT_TRUE(has(client_name + " call cap " + std::to_string(endpoint) +
                    " (endpoint 16#00000000_0000005E# Tests.Server.Ask identifier 1) words (7): "
                    "done words (8)"));
    EXPECT_TRUE(has(server_name + " receive cap " + std::to_string(server.receive) +
                    " (a receive cap): took a call on endpoint 16#00000000_0000005E# "
                    "Tests.Server.Ask identifier 1 words (7)"));
    EXPECT_TRUE(has(server_name + " reply cap "));
    EXPECT_TRUE(has(client_name + " call cap 9998 (no cap): error INVALID_CAPABILITY"));
    EXPECT_FALSE(has("cap 9999"));
}

} // namespace
