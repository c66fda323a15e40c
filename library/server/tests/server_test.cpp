// The server framework against the fake kernel entry: dispatch, the receive record, the hook,
// held calls, the limit, updates, closing, orphaned calls, signals, identifiers, instances,
// tables and publishing.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "library/server/tests/server_test_support.hpp"

namespace Vorn::Server {
namespace {

using namespace Testing;
using Invocation::Flag_Bit;

// Only the low half of this id is used in one dispatch case, to show that a match on 0x33334444
// alone does not count.
constexpr Endpoint_Id Ep_A = 0x1111'2222'3333'4444;
constexpr Endpoint_Id Ep_B = 0xAAAA'0000'0000'0001;
// Ep_B with its two 32-bit halves exchanged, so a dispatcher that joined the words in the wrong
// order would find Ep_B's record instead of none.
constexpr Endpoint_Id Ep_Unknown = 0x0000'0001'AAAA'0000;
constexpr Endpoint_Id Ep_Wait = 0x10C1BF05'05FB9C08;
constexpr Endpoint_Id Ep_Answer = 0x5555'6666'7777'8888;

// What ran, in order. Handlers add their number, Waiter adds the identifier it was called with,
// and signal handlers add their signal, so the same value can come from different sources within
// one test.
std::vector<int> trace;
Server_Context* seen_context = nullptr;
Word release_value = 0; // 0: waiters hold their calls

// The numbered handlers put the same number in the trace and in the reply, so a test can check
// separately that the right one ran and that its answer was sent.
void Handler_1(Invocation_Record& r) {
    trace.push_back(1), Answer(r, 1);
}
void Handler_2(Invocation_Record& r) {
    trace.push_back(2), Answer(r, 2);
}
void Handler_3(Invocation_Record& r) {
    trace.push_back(3), Answer(r, 3);
}
// Prepares no reply, so the loop has nothing to send. The 0 in the trace shows that the handler
// ran all the same.
void Silent_Handler(Invocation_Record&) {
    trace.push_back(0);
}
bool Is_1(Identifier id) {
    return id == 1;
}
bool Is_2(Identifier id) {
    return id == 2;
}
// Paired with Accept_In_Context on one record: the two disagree about every identifier, so the
// outcome tells which check was asked.
bool Reject_All(Identifier) {
    return false;
}
bool Accept_In_Context(Server_Context&, Identifier) {
    return true;
}
// Keeps the address of the context it was given, so a test can tell that the serving context
// itself was passed on.
void Context_Handler_9(Server_Context& context, Invocation_Record& r) {
    seen_context = &context;
    trace.push_back(9), Answer(r, 9);
}

// Holds its call until release_value is set, then answers release_value + identifier. While
// holding it scribbles on the record, which must not reach the held copy.
void Waiter(Server_Context& context, Invocation_Record& r) {
    // Recorded before the test of release_value, so runs that end in a new hold are traced as
    // well.
    trace.push_back(static_cast<int>(r.Identifier));
    if (release_value == 0) {
        r.Data[0] = 0xDEAD;
        r.Identifier = 0xDEAD;
        Block_Current_Request(context);
        return;
    }
    // The sum ties the answer to its call: with release_value 100, identifier 5 answers 105 and
    // identifier 6 answers 106. It needs the identifier as received, so a scribbled copy would
    // give a wrong sum.
    Answer(r, release_value + r.Identifier);
}

// Gives each test two contexts, so that it can show what is kept per context and what is shared by
// the process. The held calls, signal handlers and identifiers are shared and outlive the fixture.
class Server_Test : public ::testing::Test {
  protected:
    void SetUp() override {
        Fake_Entry::Reset();
        trace.clear();
        seen_context = nullptr;
        release_value = 0;
        // Preset receive caps keep the framework from making one, so the first kernel entry of a
        // delivery is the receive itself. The values differ to tell the two contexts apart.
        context.Receive_Cap = 7;
        other.Receive_Cap = 8;
    }
    // Held calls outlive a test's contexts; leave none behind.
    void TearDown() override {
        for (Server_Context* c : {&context, &other})
            Update_Deferred_Calls(*c, [](Invocation_Record&, bool& keep) { keep = false; });
        Set_Receive_Hook(context, nullptr);
    }

    // The call is held only when the endpoint's handler asks for it, as Waiter does while
    // release_value is 0. Data word 0 is ten times the identifier (5 sends 50), so a damaged copy
    // can be recognised from the record alone.
    void Hold(Server_Context& c, Identifier id, Cap reply_cap, Endpoint_Id ep = Ep_Wait) {
        Deliver(c, Call{ep, id, reply_cap, {id * 10}});
    }

    // The map holds the calls of every context, so they are filtered by context address. Walking
    // it in key order gives the caps in the order the calls were first held.
    std::vector<Cap> Held_Reply_Caps(const Server_Context& c) {
        std::vector<Cap> caps;
        for (const auto& [number, call] : Held_Calls())
            if (call.Context == &c)
                caps.push_back(call.Params.Reply_Cap);
        return caps;
    }

    Server_Context context;
    Server_Context other;
};

// Dispatch ---------------------------------------------------------------------------------

struct Dispatch_Case {
    Endpoint_Id Endpoint;
    Identifier Id;
    int Handler;      // the handler that runs, 0 for none
    Error_Kind Error; // the error answered when no handler runs
};

// Two records share Ep_A, so a check that refuses must pass the search on to the next record.
// Identifier 3 is refused by both, which is INVALID_OPERATION because the endpoint is known;
// INVALID_ENDPOINT is kept for ids that no record has.
TEST_F(Server_Test, DispatchesByEndpointAndCheckAndAnswersWhatNoRecordServes) {
    Register_Handler(context, Ep_A, Handler_1, Is_1);
    Register_Handler(context, Ep_A, Handler_2, Is_2);
    Register_Handler(context, Ep_B, Handler_3);
    const Dispatch_Case cases[] = {
        {Ep_A, 1, 1, Error_Kind::OK},
        {Ep_A, 2, 2, Error_Kind::OK},
        {Ep_A, 3, 0, Error_Kind::INVALID_OPERATION},
        {Ep_A, 0, 0, Error_Kind::INVALID_OPERATION},
        {Ep_B, 0, 3, Error_Kind::OK},
        {Ep_B, 0xFFFF'FFFF, 3, Error_Kind::OK},
        {Ep_Unknown, 1, 0, Error_Kind::INVALID_ENDPOINT},
        // Same low word as Ep_A: the whole 64-bit id is compared.
        {Ep_A & 0xFFFF'FFFF, 1, 0, Error_Kind::INVALID_ENDPOINT},
    };
    for (const Dispatch_Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.Endpoint << " id " << c.Id);
        trace.clear();
        // Mark is the number of kernel entries so far. Taking it before each delivery keeps the
        // replies of earlier cases out of the count.
        std::size_t mark = Mark();
        Deliver(context, Call{c.Endpoint, c.Id, 41, {5}});
        auto replies = Replies_Since(mark);
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0].Capability, 41u);
        if (c.Handler != 0) {
            EXPECT_EQ(trace, std::vector<int>{c.Handler});
            EXPECT_EQ(replies[0].Control,
                      Invocation::Reply_Control | Flag_Bit(Invocation_Flag::SEND_WORDS));
            EXPECT_EQ(replies[0].Data[0], static_cast<Word>(c.Handler));
            continue;
        }
        EXPECT_TRUE(trace.empty());
        EXPECT_EQ(replies[0].Control, Error_Reply_Control(c.Error));
        // The call carried the word 5. All-zero data shows that the error went out on a fresh
        // record and not on the one received.
        EXPECT_EQ(replies[0].Data, (std::array<Word, 8>{}));

        // Without a reply cap the same call gets no answer at all.
        mark = Mark();
        // Reply cap 0 means nobody waits, so neither a handler's answer nor an error may be sent.
        Deliver(context, Call{c.Endpoint, c.Id, 0, {5}});
        EXPECT_TRUE(Replies_Since(mark).empty());
    }
}

// With an empty table the endpoint counts as unknown, the same answer as when other endpoints are
// registered.
TEST_F(Server_Test, EmptyContextAnswersInvalidEndpoint) {
    Deliver(context, Call{Ep_A, 0, 41});
    auto replies = Replies_Since();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].Capability, 41u);
    EXPECT_EQ(replies[0].Control, Error_Reply_Control(Error_Kind::INVALID_ENDPOINT));
}

// Neither record on Ep_A has a check, so both would serve identifier 2 and only their order
// decides. On Ep_B the plain check refuses everything, so a 9 in the trace proves that the context
// check was asked in its place.
TEST_F(Server_Test, FirstServingRecordWinsAndContextFormsComeFirst) {
    Register_Handler(context, Ep_A, Handler_1);
    Register_Handler(context, Ep_A, Handler_2);
    // The context check overrides a plain check that refuses, the context handler the plain
    // handler.
    Add_Handler(context, Ep_B, Handler_3, Reject_All, Context_Handler_9, Accept_In_Context);
    Deliver(context, Call{Ep_A, 2, 41});
    Deliver(context, Call{Ep_B, 2, 42});
    EXPECT_EQ(trace, (std::vector<int>{1, 9}));
    EXPECT_EQ(seen_context, &context);
    auto replies = Replies_Since();
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[1].Capability, 42u);
    EXPECT_EQ(replies[1].Data[0], 9u);
}

// A record that serves the call settles the dispatch even when nothing comes of it: neither a
// silent handler nor a missing one turns into an error reply. The client of such a call is left
// without an answer.
TEST_F(Server_Test, UnansweredCallsAndHandlerlessRecordsSendNothing) {
    Register_Handler(context, Ep_A, Silent_Handler);
    Add_Handler(context, Ep_B, nullptr, nullptr, nullptr, nullptr);
    Register_Handler(context, Ep_Answer, Handler_1);
    Deliver(context, Call{Ep_A, 0, 41});
    Deliver(context, Call{Ep_B, 0, 42});
    EXPECT_TRUE(Replies_Since().empty());
    // The next pass is an ordinary one.
    Deliver(context, Call{Ep_Answer, 0, 43});
    auto replies = Replies_Since();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].Capability, 43u);
    EXPECT_EQ(trace, (std::vector<int>{0, 1}));
}

TEST_F(Server_Test, RegistrationBeyond128IsDropped) {
    // Ids Ep_A to Ep_A + 127 fill all 128 records, so Ep_B below is the 129th.
    for (int i = 0; i < Max_Endpoints; ++i)
        Register_Handler(context, Ep_A + i, Handler_1);
    Register_Handler(context, Ep_B, Handler_2);
    EXPECT_EQ(context.Endpoint_Count, Max_Endpoints);
    Deliver(context, Call{Ep_B, 0, 41});
    // The last stored record must still be found, which a search that stopped one short would
    // miss.
    Deliver(context, Call{Ep_A + 127, 0, 42});
    auto replies = Replies_Since();
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0].Control, Error_Reply_Control(Error_Kind::INVALID_ENDPOINT));
    EXPECT_EQ(replies[1].Data[0], 1u);
}

// The receive record and the hook ------------------------------------------------------------

std::vector<Word> words_seen;
std::string text_seen;
// Copies the words and the buffer out before Initialize_Reply, because the same record then
// becomes the reply.
void Record_Call(Invocation_Record& r) {
    words_seen.clear();
    for (int i = 0; i < 8; ++i)
        words_seen.push_back(System_Calls::Get_Word_32(r, i));
    // The record carries the address as a number. Its length is that of the bytes that came, 5 for
    // "hello", not the size of the whole buffer.
    text_seen.assign(reinterpret_cast<const char*>(static_cast<std::uintptr_t>(r.Buffer_Address)),
                     r.Buffer_Length);
    System_Calls::Initialize_Reply(r, r.Reply_Cap);
}

TEST_F(Server_Test, ReceivesEightWordsFourCapsAndTheZeroedInvokeBuffer) {
    // Static because nothing in this test withdraws the buffer again, so it has to outlive the
    // test body.
    static std::array<std::uint8_t, System_Calls::Invoke_Buffer_Size> buffer;
    // Filled with a non-zero byte, so that the zeros the kernel is offered can only come from the
    // framework clearing the buffer.
    buffer.fill(0xAA);
    System_Calls::Use_Buffer(buffer.data(), buffer.size());
    Register_Handler(context, Ep_A, Record_Call);

    Fake_Entry::Reply arriving;
    arriving.Endpoint = Ep_A;
    arriving.Reply_Cap = 41;
    arriving.Words = {1, 2, 3, 4, 5, 6, 7, 8};
    arriving.Buffer = std::vector<std::uint8_t>{'h', 'e', 'l', 'l', 'o'};
    Fake_Entry::Queue(arriving);
    Receive_Message(context);

    // Entry 0 is the receive because the fixture has already set the receive cap; the reply
    // follows it.
    const Fake_Entry::Entry& receive = Fake_Entry::Entries().at(0);
    using enum Invocation_Flag;
    EXPECT_EQ(receive.Record.Capability, 7u);
    // The whole control word is compared, so a flag too many fails as well as one too few.
    EXPECT_EQ(receive.Record.Control, Flag_Bit(RECEIVE) | Flag_Bit(BLOCK) | Flag_Bit(RECV_WORDS) |
                                          Flag_Bit(RECV_CAPS) | Flag_Bit(SEND_BUFFER) |
                                          Flag_Bit(WRITABLE_BUFFER) | (7u << 20) | (3u << 25));
    EXPECT_EQ(receive.Record.Buffer_Address, reinterpret_cast<std::uintptr_t>(buffer.data()));
    EXPECT_EQ(receive.Record.Buffer_Length, System_Calls::Invoke_Buffer_Size);
    // Offered zero-filled.
    EXPECT_TRUE(std::all_of(receive.Buffer.begin(), receive.Buffer.end(),
                            [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(words_seen, (std::vector<Word>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(text_seen, "hello");
    ASSERT_EQ(Replies_Since().size(), 1u);
}

// The two receives that may come back without a call: one that does not wait, and one that
// waits at most a limit (the two limit words sent with the receive, low first).
TEST_F(Server_Test, ReceivesThatMayEndWithoutACallAnswerACallThatCameAndTellWhenNoneDid) {
    // The value needs more than 32 bits: its low word is 0x23456789 and its high word 1. A limit
    // cut to one word, or sent with its words exchanged, would read back differently.
    constexpr std::uint64_t limit = 0x1'2345'6789ull;
    struct Case {
        const char* name;
        // A plain function pointer takes only lambdas without captures. The one that uses limit
        // still fits because limit is a constexpr whose value is read directly.
        bool (*receive)(Server_Context&);
        bool blocks;
        int sent_words;
    };
    const Case cases[] = {
        {"without waiting", [](Server_Context& c) { return Receive_Waiting_Message(c); }, false, 0},
        {"within a limit", [](Server_Context& c) { return Receive_Message_Within(c, limit); }, true,
         2},
    };
    Register_Handler(context, Ep_A, Handler_1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fake_Entry::Reply arriving;
        arriving.Endpoint = Ep_A;
        arriving.Reply_Cap = 41;
        Fake_Entry::Queue(arriving);
        trace.clear();
        std::size_t mark = Mark();
        EXPECT_TRUE(c.receive(context));
        // The entry at the mark is the receive, and the reply to the call comes after it.
        const Invocation_Record receive = Fake_Entry::Entries().at(mark).Record;
        EXPECT_TRUE(Invocation::Has_Flag(receive, Invocation_Flag::RECEIVE));
        EXPECT_EQ(Invocation::Has_Flag(receive, Invocation_Flag::BLOCK), c.blocks);
        EXPECT_EQ(Invocation::Sent_Word_Count(receive), c.sent_words);
        if (c.sent_words == 2) {
            EXPECT_EQ(Invocation::Get_Object_Id(receive, 0), limit);
        }
        EXPECT_EQ(trace, std::vector<int>{1});
        ASSERT_EQ(Replies_Since(mark).size(), 1u);

        // The kernel answers that no call came: nothing is dispatched or answered.
        Fake_Entry::Reply nothing;
        // REQUEST_WOULD_BLOCK is the one error these two receives report as false. Another error
        // raises Receive_Error, as the next test shows.
        nothing.Error = static_cast<std::uint32_t>(Error_Kind::REQUEST_WOULD_BLOCK);
        Fake_Entry::Queue(nothing);
        mark = Mark();
        EXPECT_FALSE(c.receive(context));
        // One entry more is the receive alone, so no reply was attempted.
        EXPECT_EQ(Mark(), mark + 1);
        // Not cleared since the call above, so the single 1 is that call's and nothing ran for the
        // empty receive.
        EXPECT_EQ(trace, std::vector<int>{1});
    }
}

TEST_F(Server_Test, AReceiveTheKernelRefusesEndsTheLoopInsteadOfBeingDispatched) {
    // A dead receive cap: every receive fails at once, so a loop that took the failure for a
    // call would spin on it for ever.
    const struct {
        const char* name;
        void (*receive)(Server_Context&);
    } cases[] = {
        {"waiting", [](Server_Context& c) { Receive_Message(c); }},
        {"without waiting", [](Server_Context& c) { (void)Receive_Waiting_Message(c); }},
        {"within a limit", [](Server_Context& c) { (void)Receive_Message_Within(c, 1000); }},
        {"the whole loop", [](Server_Context& c) { Start_Server(c); }},
    };
    Register_Handler(context, Ep_A, Handler_1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fake_Entry::Reply refused;
        refused.Error = static_cast<std::uint32_t>(Error_Kind::INVALID_CAPABILITY);
        Fake_Entry::Queue(refused);
        trace.clear();
        const std::size_t mark = Mark();
        // Caught by hand because both the message and the code are checked. For Start_Server the
        // exception is also the only way back, since it never returns.
        try {
            c.receive(context);
            ADD_FAILURE() << "the failed receive was taken for a call";
        } catch (const Receive_Error& error) {
            // The text ends in the name of the error, not its number, while Code keeps the number
            // for callers that must tell errors apart.
            EXPECT_STREQ(error.what(), "Vorn.Server: the receive failed with INVALID_CAPABILITY");
            EXPECT_EQ(error.Code(), static_cast<std::uint32_t>(Error_Kind::INVALID_CAPABILITY));
        }
        EXPECT_EQ(Mark(), mark + 1); // the receive, and no reply
        EXPECT_TRUE(trace.empty());
    }
    // A waiting receive has no "nothing came": that answer ends it too.
    Fake_Entry::Reply nothing;
    nothing.Error = static_cast<std::uint32_t>(Error_Kind::REQUEST_WOULD_BLOCK);
    Fake_Entry::Queue(nothing);
    EXPECT_THROW(Receive_Message(context), Receive_Error);
}

TEST_F(Server_Test, DroppingSentCapsDeletesThoseAfterTheKeptOnesAndClearsThem) {
    // The three values cover keeping nothing, keeping some and keeping all. With 1 kept, 22 and 23
    // are deleted and 21 stays; with 3 kept there must be no kernel entry at all.
    for (const int kept : {0, 1, 3}) {
        SCOPED_TRACE(kept);
        Invocation_Record record;
        System_Calls::Initialize_Receive(record, 7);
        // Puts the caps in the record by hand, in the place where a received call would have them.
        for (const Cap cap : {21u, 22u, 23u})
            Invocation::Send_Cap(record, cap);
        const std::size_t mark = Mark();
        Drop_Sent_Caps(record, kept);
        std::vector<Cap> deleted;
        for (std::size_t i = mark; i < Fake_Entry::Entries().size(); ++i) {
            const Invocation_Record& entered = Fake_Entry::Entries()[i].Record;
            EXPECT_EQ(entered.Control, Invocation::Delete_Control);
            deleted.push_back(entered.Capability);
        }
        const std::vector<Cap> all = {21, 22, 23};
        // Compared as a list, so the caps must also be deleted in the order in which the call
        // carried them.
        EXPECT_EQ(deleted, std::vector<Cap>(all.begin() + kept, all.end()));
        // Cleared slots matter as much as the deletion: a handler that found 22 still in the
        // record would use a cap that is gone.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(record.Caps[static_cast<std::size_t>(i)], i < kept ? all[i] : 0u);
    }
}

// The identifiers as the hook found them, taken before its own rewriting, so a 9 stays visible
// here although the handlers see 2.
std::vector<Identifier> hook_saw;
// Changes the record in place, and dispatch goes by what it leaves: identifier 9 is checked,
// handled and held as 2.
void Rewriting_Hook(Invocation_Record& r) {
    hook_saw.push_back(r.Identifier);
    if (r.Identifier == 9)
        r.Identifier = 2;
}

TEST_F(Server_Test, ReceiveHookSeesEveryCallBeforeDispatchAndMayChangeIt) {
    hook_saw.clear();
    // Is_2 would refuse identifier 9, so Handler_2 can run for the first call only if the hook's
    // change came before the check.
    Register_Handler(context, Ep_A, Handler_2, Is_2);
    Register_Context_Handler(context, Ep_Wait, Waiter, nullptr);
    Set_Receive_Hook(context, Rewriting_Hook);
    Deliver(context, Call{Ep_A, 9, 41});       // served as identifier 2
    Deliver(context, Call{Ep_Unknown, 5, 42}); // the hook runs for unknown endpoints too
    Deliver(context, Call{Ep_Wait, 9, 43});    // held as the hook left it
    EXPECT_EQ(hook_saw, (std::vector<Identifier>{9, 5, 9}));
    // The first 2 is Handler_2's number, the second the identifier Waiter traced. The call to the
    // unknown endpoint left nothing.
    EXPECT_EQ(trace, (std::vector<int>{2, 2}));
    ASSERT_EQ(Deferred_Count(context), 1);
    // The highest arrival number is the call held last, here the one with reply cap 43.
    EXPECT_EQ(Held_Calls().rbegin()->second.Params.Identifier, 2u);

    Set_Receive_Hook(context, nullptr);
    Deliver(context, Call{Ep_A, 9, 44});
    EXPECT_EQ(hook_saw.size(), 3u);
    auto replies = Replies_Since();
    ASSERT_EQ(replies.size(), 3u);
    // The third reply, since the held call sent none: 41 was answered, 42 got an error, and 44 is
    // now refused because identifier 9 is no longer rewritten.
    EXPECT_EQ(replies[2].Control, Error_Reply_Control(Error_Kind::INVALID_OPERATION));
}

// Held calls ---------------------------------------------------------------------------------

TEST_F(Server_Test, HeldCallsAreRerunInArrivalOrderAndReheldInPlace) {
    // Registered first only to make Ep_Wait the second record, so that a held index of 2 shows
    // counting from 1.
    Register_Context_Handler(context, Ep_A, Context_Handler_9, nullptr);
    Register_Context_Handler(context, Ep_Wait, Waiter, nullptr);
    // The counter runs on from earlier tests in the process, so numbers are compared relative to
    // this one.
    const Arrival_Number first = Next_Arrival();
    Hold(context, 5, 21);
    Hold(context, 6, 22);
    Hold(context, 5, 23);
    EXPECT_TRUE(Replies_Since().empty());
    ASSERT_EQ(Deferred_Count(context), 3);
    EXPECT_EQ(Next_Arrival(), first + 3);

    // Walks the held calls of every context without a filter, so it is right only while this
    // context is the only one that holds any.
    auto check_held = [&](std::vector<Cap> reply_caps) {
        std::vector<Arrival_Number> numbers;
        for (const auto& [number, call] : Held_Calls()) {
            numbers.push_back(number - first);
            // The index of the record that served the call, 2 for the second one registered.
            EXPECT_EQ(call.Handler, 2);
            // As received, not as the handler left it.
            EXPECT_EQ(call.Params.Data[0], call.Params.Identifier * 10);
        }
        EXPECT_EQ(Held_Reply_Caps(context), reply_caps);
        return numbers;
    };
    EXPECT_EQ(check_held({21, 22, 23}), (std::vector<Arrival_Number>{0, 1, 2}));

    // Re-run and held again: same numbers, same records, same order.
    Unblock(context, Ep_Wait, 5);
    // Waiter ran again for 21 and 23 and scribbled on its record again. Unchanged numbers and data
    // show that a new hold leaves the stored call alone and does not add another.
    EXPECT_EQ(check_held({21, 22, 23}), (std::vector<Arrival_Number>{0, 1, 2}));
    EXPECT_TRUE(Replies_Since().empty());

    // From here Waiter would answer whatever reaches it. The next three calls each miss on one
    // point: identifier 7 is not held, Ep_A has no held call, and the other context holds none.
    release_value = 100;
    Unblock(context, Ep_Wait, 7);
    Unblock(context, Ep_A, 6);
    Unblock(other, Ep_Wait, 6);
    EXPECT_TRUE(Replies_Since().empty());

    std::size_t mark = Mark();
    // Frees 21 and 23, which share identifier 5, and passes over 22 between them. Their answers
    // are 100 + 5 = 105, and 22 keeps its number 1.
    Unblock(context, Ep_Wait, 5);
    auto replies = Replies_Since(mark);
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0].Capability, 21u);
    EXPECT_EQ(replies[1].Capability, 23u);
    EXPECT_EQ(replies[0].Data[0], 105u);
    EXPECT_EQ(check_held({22}), (std::vector<Arrival_Number>{1}));

    mark = Mark();
    // Takes any identifier on the endpoint, so the remaining call with identifier 6 is answered
    // 106.
    Unblock_Endpoint(context, Ep_Wait);
    replies = Replies_Since(mark);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].Capability, 22u);
    EXPECT_EQ(replies[0].Data[0], 106u);
    EXPECT_EQ(Deferred_Count(context), 0);
    // Numbers are never given again.
    release_value = 0;
    Hold(context, 5, 24);
    // Three numbers were used up, and the new hold continues after them although the map was
    // empty.
    EXPECT_EQ(Held_Calls().begin()->first, first + 3);
}

// Holds its own call, then frees the waiters: its own call must still be held.
void Blocking_Releaser(Server_Context& context, Invocation_Record&) {
    // The hold is asked for first on purpose. The re-runs that follow use the same context and end
    // in answers, and they must not undo the request of the outer call.
    Block_Current_Request(context);
    release_value = 100;
    Unblock_Endpoint(context, Ep_Wait);
}
// Frees the waiters, then answers its own call.
void Answering_Releaser(Server_Context& context, Invocation_Record& r) {
    release_value = 100;
    // The waiters' replies go out during this call. The releaser's own is only prepared
    // afterwards, so the client of the waiter hears first.
    Unblock_Endpoint(context, Ep_Wait);
    Answer(r, 1);
}

TEST_F(Server_Test, HandlerThatUnblocksOthersKeepsItsOwnOutcome) {
    Register_Context_Handler(context, Ep_Wait, Waiter, nullptr);
    Register_Context_Handler(context, Ep_A, Blocking_Releaser, nullptr);
    Register_Context_Handler(context, Ep_B, Answering_Releaser, nullptr);
    Hold(context, 1, 21);
    Hold(context, 2, 22);
    // Expected order: the waiters 21 and 22 are answered while the handler runs, and 30 is then
    // held because its handler asked for that before releasing them.
    Deliver(context, Call{Ep_A, 0, 30});
    auto replies = Replies_Since();
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0].Capability, 21u);
    EXPECT_EQ(replies[1].Capability, 22u);
    EXPECT_EQ(Held_Reply_Caps(context), std::vector<Cap>{30});

    // Back to 0, or the next waiter would be answered at once and there would be nothing to
    // release.
    release_value = 0;
    Hold(context, 3, 23);
    std::size_t mark = Mark();
    Deliver(context, Call{Ep_B, 0, 31});
    replies = Replies_Since(mark);
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0].Capability, 23u);
    EXPECT_EQ(replies[1].Capability, 31u);
    // Call 30 is still there because it is held on Ep_A and only Ep_Wait was unblocked.
    EXPECT_EQ(Held_Reply_Caps(context), std::vector<Cap>{30});
}

// Holds its call until release_value is set, then answers with the bytes of its buffer.
void Buffer_Waiter(Server_Context& context, Invocation_Record& r) {
    if (release_value == 0) {
        Block_Current_Request(context);
        return;
    }
    // Address and length are read first because Initialize_Reply makes the same record the reply.
    // On a re-run the address is that of the bytes kept with the held call.
    const Word address = r.Buffer_Address;
    // Without the buffer flag the length field is not taken at its word, and the answer goes out
    // with no buffer.
    const Word length = Invocation::Has_Flag(r, Invocation_Flag::SEND_BUFFER) ? r.Buffer_Length : 0;
    System_Calls::Initialize_Reply(r, r.Reply_Cap);
    if (length != 0)
        System_Calls::Send_Buffer(r, length, reinterpret_cast<std::uint8_t*>(address), false);
}

TEST_F(Server_Test, HeldCallsKeepTheBytesOfTheirBuffersAndHaveThemWhenTheyRunAgain) {
    // Each call lands its bytes in the invoke buffer, where the next call's bytes land too.
    std::array<std::uint8_t, System_Calls::Invoke_Buffer_Size> invoke{};
    System_Calls::Use_Buffer(invoke.data(), invoke.size());
    Register_Context_Handler(context, Ep_Wait, Buffer_Waiter, nullptr);
    // Has to stay under the default limit of 64, or the later calls would be refused instead of
    // held. With more than nine calls the texts also differ in length.
    constexpr int Calls = 21;
    const auto text_of = [](int i) { return "the bytes of call " + std::to_string(i); };
    for (int i = 1; i <= Calls; ++i) {
        Fake_Entry::Reply arriving;
        arriving.Endpoint = Ep_Wait;
        arriving.Identifier = static_cast<Word>(i);
        // Reply caps 101 to 121 name the call they belong to, so each reply can be matched with
        // its text.
        arriving.Reply_Cap = static_cast<Cap>(100 + i);
        const std::string text = text_of(i);
        arriving.Buffer = std::vector<std::uint8_t>(text.begin(), text.end());
        Fake_Entry::Queue(arriving);
        // By now the bytes of the previous call have been overwritten, so only a copy made when
        // that call was held can still give them back.
        Receive_Message(context);
    }
    ASSERT_EQ(Deferred_Count(context), Calls);

    release_value = 1;
    const std::size_t mark = Mark();
    Unblock_Endpoint(context, Ep_Wait);
    // Withdrawn because the array is local to this test, and before the assertion below, which
    // leaves the function when it fails.
    System_Calls::Use_Buffer(nullptr, 0);
    const auto& entries = Fake_Entry::Entries();
    // One entry for each call: the re-runs send their replies and make no other kernel call.
    ASSERT_EQ(entries.size() - mark, static_cast<std::size_t>(Calls));
    for (int i = 1; i <= Calls; ++i) {
        // Replies come in arrival order, so call 1 is at the mark itself and call 21 at mark + 20.
        const Fake_Entry::Entry& reply = entries[mark + static_cast<std::size_t>(i) - 1];
        EXPECT_EQ(reply.Record.Capability, static_cast<Cap>(100 + i));
        const std::string text = text_of(i);
        EXPECT_EQ(reply.Buffer, std::vector<std::uint8_t>(text.begin(), text.end())) << i;
    }
}

TEST_F(Server_Test, HoldsBeyondTheLimitAreRefusedWithRequestWouldBlock) {
    Register_Context_Handler(context, Ep_Wait, Waiter, nullptr);
    Register_Context_Handler(other, Ep_Wait, Waiter, nullptr);
    // These use the reply caps 100 to 163, so the 99 of the refused call cannot be mistaken for
    // one of them.
    for (int i = 0; i < Default_Deferred_Limit; ++i)
        Hold(context, 1, 100 + i);
    EXPECT_TRUE(Replies_Since().empty());
    const Arrival_Number next = Next_Arrival();
    Hold(context, 1, 99);
    Hold(context, 1, 0); // refused, and nobody to tell
    auto replies = Replies_Since();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].Capability, 99u);
    EXPECT_EQ(replies[0].Control, Error_Reply_Control(Error_Kind::REQUEST_WOULD_BLOCK));
    EXPECT_EQ(Deferred_Count(context), Default_Deferred_Limit);
    // A refused hold uses up no arrival number, so the numbers stay without gaps from refusals.
    EXPECT_EQ(Next_Arrival(), next);

    // The limit is per context.
    for (int i = 0; i < Default_Deferred_Limit; ++i)
        Hold(other, 1, 200 + i);
    EXPECT_EQ(Deferred_Count(other), Default_Deferred_Limit);
    // Still only the refusal of 99: all 64 holds of the second context were taken although the
    // process now holds 128.
    EXPECT_EQ(Replies_Since().size(), 1u);

    // Re-holding during a re-run is not limited: all 64 stay.
    Unblock_Endpoint(context, Ep_Wait);
    // release_value is still 0, so each of the 64 was held again. A limit check on that path would
    // have refused them at a full table.
    EXPECT_EQ(Deferred_Count(context), Default_Deferred_Limit);
    // Defer_Call counts against the limit too.
    Invocation_Record extra;
    // The endpoint has a handler in both contexts, so a false result can only come from the limit.
    extra.Set_Endpoint(Ep_Wait);
    EXPECT_FALSE(Defer_Call(context, extra));
    EXPECT_FALSE(Defer_Call(other, extra));
}

TEST_F(Server_Test, LimitZeroRefusesEveryHold) {
    Register_Context_Handler(context, Ep_Wait, Waiter, nullptr);
    // At 0 even the first hold is over the limit, and its caller is told so at once instead of
    // waiting.
    Set_Deferred_Limit(context, 0);
    Hold(context, 1, 21);
    auto replies = Replies_Since();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].Control, Error_Reply_Control(Error_Kind::REQUEST_WOULD_BLOCK));
    EXPECT_EQ(Deferred_Count(context), 0);
}

// The first record serves only identifier 1 and the second serves every identifier. Identifier 2
// is therefore held under index 2, while identifier 1 stops at index 1 although the second would
// serve it too.
TEST_F(Server_Test, DeferCallHoldsUnderTheRecordThatServesIt) {
    Register_Handler(context, Ep_A, Handler_1, Is_1);
    Register_Context_Handler(context, Ep_A, Waiter, nullptr);
    Add_Handler(context, Ep_B, nullptr, nullptr, nullptr, nullptr);
    Invocation_Record call;
    call.Set_Endpoint(Ep_A);
    call.Identifier = 2;
    call.Reply_Cap = 21;
    // No receive takes part here: the record is built by hand. It can be changed and held again
    // below because the framework keeps a copy.
    ASSERT_TRUE(Defer_Call(context, call));
    EXPECT_EQ(Held_Calls().rbegin()->second.Handler, 2);
    call.Identifier = 1;
    ASSERT_TRUE(Defer_Call(context, call));
    EXPECT_EQ(Held_Calls().rbegin()->second.Handler, 1);
    call.Set_Endpoint(Ep_B); // a record without handler
    // The record without a handler does serve the endpoint, but a call held under it could never
    // be answered by a re-run.
    EXPECT_FALSE(Defer_Call(context, call));
    call.Set_Endpoint(Ep_Unknown);
    EXPECT_FALSE(Defer_Call(context, call));
    EXPECT_EQ(Deferred_Count(context), 2);
    // Re-run through the records they were held under.
    release_value = 100;
    Unblock_Endpoint(context, Ep_A);
    // The 2 is the identifier traced by Waiter, the 1 is Handler_1's number. They come in arrival
    // order, not in the order of the records.
    EXPECT_EQ(trace, (std::vector<int>{2, 1}));
}

TEST_F(Server_Test, UpdateKeepsChangesDropsUnansweredAndStaysInItsContext) {
    Register_Context_Handler(context, Ep_Wait, Waiter, nullptr);
    Register_Context_Handler(other, Ep_Wait, Waiter, nullptr);
    // Arrival order is 21, 31, 22, 23, with the other context's call in between, so the update has
    // to skip one while walking the map.
    Hold(context, 1, 21);
    Hold(other, 1, 31);
    Hold(context, 2, 22);
    Hold(context, 3, 23);
    std::vector<Identifier> visited;
    // keep is true on entry: the calls with identifiers 1 and 3 stay although this function does
    // not set it for them.
    Update_Deferred_Calls(context, [&](Invocation_Record& r, bool& keep) {
        visited.push_back(r.Identifier);
        if (r.Identifier == 2)
            keep = false;
        if (r.Identifier == 3)
            r.Data[1] = 77;
    });
    EXPECT_EQ(visited, (std::vector<Identifier>{1, 2, 3}));
    EXPECT_TRUE(Replies_Since().empty());
    // Call 22 is gone without a reply, so from the server's side its client is simply never
    // answered.
    EXPECT_EQ(Held_Reply_Caps(context), (std::vector<Cap>{21, 23}));
    EXPECT_EQ(Held_Reply_Caps(other), std::vector<Cap>{31});
    // The call held last has identifier 3, and the 77 was written to the copy given to the update.
    // Finding it here shows that the copy was stored back.
    EXPECT_EQ(Held_Calls().rbegin()->second.Params.Data[1], 77u);

    auto selected =
        Select_Calls([](const Deferred_Call& call) { return call.Params.Identifier == 1; });
    // Unlike the update, a selection covers every context, so it finds both calls with identifier
    // 1: those with reply caps 21 and 31.
    ASSERT_EQ(selected.size(), 2u);
    EXPECT_LT(selected[0], selected[1]);
}

// Closing and forgetting ---------------------------------------------------------------------

TEST_F(Server_Test, InstancesKeepTheFirstCapPerEndpoint) {
    Server_Instance instance;
    Set_Instance_Cap(instance, Ep_A, 1, 5);
    Set_Instance_Cap(instance, Ep_A, 1, 9);
    EXPECT_EQ(Get_Instance_Cap(instance, Ep_A, 1), 5u);
    EXPECT_FALSE(Has_Instance(instance, Ep_B, 1));
    EXPECT_EQ(Get_Instance_Cap(instance, Ep_A, 2), 0u);

    // Enough entries to make the hash map grow several times. Removing the even ones must leave
    // each odd one findable.
    for (Identifier id = 1; id <= 3000; ++id)
        Set_Instance_Cap(instance, Ep_B, id, 10000 + id);
    for (Identifier id = 2; id <= 3000; id += 2)
        Remove_Instance(instance, id);
    for (Identifier id = 1; id <= 3000; ++id)
        ASSERT_EQ(Has_Instance(instance, Ep_B, id), id % 2 == 1) << id;
}

TEST_F(Server_Test, RemoveInstanceDeletesItsCapsAndClosesItsCallsEverywhere) {
    Register_Context_Handler(context, Ep_Wait, Waiter, nullptr);
    Register_Context_Handler(other, Ep_Wait, Waiter, nullptr);
    Server_Instance instance;
    Set_Instance_Cap(instance, Ep_A, 4, 61);
    Set_Instance_Cap(instance, Ep_Wait, 4, 62);
    Set_Instance_Cap(instance, Ep_A, 5, 63);
    Hold(context, 4, 21);
    Hold(context, 5, 22);
    Hold(other, 4, 23);
    Hold(context, 4, 0); // held without a reply cap: closed in silence
    Hold(context, 0, 24);

    std::size_t mark = Mark();
    // A call with identifier 0 is held at this point, yet nothing is sent: 0 names no object, so
    // closing it must not sweep up the calls that came without one.
    Close_Deferred_Calls(0);
    EXPECT_EQ(Mark(), mark);

    Remove_Instance(instance, 4);
    const auto& entries = Fake_Entry::Entries();
    // Two deletions in the order the caps were kept, then CLOSED for 21 and for 23 in the other
    // context. The call held with reply cap 0 adds no entry, and cap 63 belongs to identifier 5.
    ASSERT_EQ(entries.size() - mark, 4u);
    EXPECT_EQ(entries[mark].Record.Control, Invocation::Delete_Control);
    EXPECT_EQ(entries[mark].Record.Capability, 61u);
    EXPECT_EQ(entries[mark + 1].Record.Capability, 62u);
    for (std::size_t i = 2; i < 4; ++i) {
        EXPECT_EQ(entries[mark + i].Record.Control, Error_Reply_Control(Error_Kind::CLOSED));
        EXPECT_EQ(entries[mark + i].Record.Capability, i == 2 ? 21u : 23u);
    }
    EXPECT_FALSE(Has_Instance(instance, Ep_A, 4));
    EXPECT_TRUE(Has_Instance(instance, Ep_A, 5));
    // The call without a reply cap is not in this list either, so it was dropped and not merely
    // left unanswered.
    EXPECT_EQ(Held_Reply_Caps(context), (std::vector<Cap>{22, 24}));
    EXPECT_TRUE(Held_Reply_Caps(other).empty());

    // No caps kept for 6; its calls are closed all the same.
    Hold(context, 6, 25);
    mark = Mark();
    Remove_Instance(instance, 6);
    auto replies = Replies_Since(mark);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].Capability, 25u);
}

// Starts at a value no count can have, so it tells a handler that never ran from one that found
// nothing held.
int held_when_restored = -1;
void Note_Restored(Server_Context& context, Invocation_Record&) {
    held_when_restored = Deferred_Count(context);
}

TEST_F(Server_Test, RestoredNoticeForgetsTheListedCallsThenIsDispatched) {
    Register_Context_Handler(context, Ep_Wait, Waiter, nullptr);
    Register_Context_Handler(other, Ep_Wait, Waiter, nullptr);
    Hold(context, 1, 21);
    Hold(context, 2, 22);
    Hold(context, 3, 23);
    // The same reply cap number as in the first context, to show below that a notice touches only
    // the context that received it.
    Hold(other, 1, 21);

    // No words: nothing forgotten; no record on the endpoint and no reply cap: dropped.
    Deliver(context, Call{Restored_Endpoint, 0, 0, {}});
    EXPECT_EQ(Deferred_Count(context), 3);
    // With a reply cap it is not a notice, only a call.
    Deliver(context, Call{Restored_Endpoint, 0, 41, {21, 23}});
    EXPECT_EQ(Deferred_Count(context), 3);
    auto replies = Replies_Since();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].Control, Error_Reply_Control(Error_Kind::INVALID_ENDPOINT));

    // Registered only now, because the two deliveries above needed the endpoint to have no record.
    Register_Context_Handler(context, Restored_Endpoint, Note_Restored, nullptr);
    std::size_t mark = Mark();
    Deliver(context, Call{Restored_Endpoint, 0, 0, {21, 23}});
    EXPECT_EQ(Mark(), mark + 1); // the receive only: no answer, no deletion
    // One call left, not three: the listed calls were forgotten before the handler ran, so it can
    // rely on what is still held.
    EXPECT_EQ(held_when_restored, 1);
    EXPECT_EQ(Held_Reply_Caps(context), std::vector<Cap>{22});
    EXPECT_EQ(Held_Reply_Caps(other), std::vector<Cap>{21});
}

// Signals ------------------------------------------------------------------------------------

void Signal_9() {
    trace.push_back(9);
}
void Signal_10() {
    trace.push_back(10);
}
// Negative, to tell it from Signal_9 when it replaces that handler.
void Signal_9_Again() {
    trace.push_back(-9);
}

TEST_F(Server_Test, SignalsRunLowestFirstAndRegisterTheEndpointOncePerContext) {
    // Set in descending order, so that 9 running before 10 follows from the signal numbers and not
    // from the order of registration.
    Set_Signal_Handler(context, 10, Signal_10);
    Set_Signal_Handler(context, 9, Signal_9);
    EXPECT_EQ(context.Endpoint_Count, 1);
    EXPECT_EQ(context.Endpoints[0].Endpoint, Signal_Endpoint);
    EXPECT_TRUE(context.Signals_Registered);

    // Bit 3 is below the range of 8 to 31 and bit 11 has no handler. Both are passed over in
    // silence, and only 9 and 10 run.
    Deliver(context,
            Call{Signal_Endpoint, 0, 0, {(1u << 3) | (1u << 9) | (1u << 10) | (1u << 11)}});
    EXPECT_EQ(trace, (std::vector<int>{9, 10}));
    EXPECT_TRUE(Replies_Since().empty());

    // The handlers are the process's; another context registers the endpoint for itself.
    Set_Signal_Handler(other, 9, Signal_9_Again);
    EXPECT_EQ(other.Endpoint_Count, 1);
    trace.clear();
    // The signal goes to the first context although the new handler was set through the other one.
    // Bit 31, the top of the range, has no handler and is skipped.
    Deliver(context, Call{Signal_Endpoint, 0, 0, {(1u << 9) | (1u << 31)}});
    EXPECT_EQ(trace, std::vector<int>{-9});

    Server_Context fresh;
    // 7 and 32 are the nearest numbers outside the range. The checks below show that the refusal
    // comes before the signal endpoint is registered.
    EXPECT_THROW(Set_Signal_Handler(fresh, 7, Signal_9), Range_Error);
    EXPECT_THROW(Set_Signal_Handler(fresh, 32, Signal_9), Range_Error);
    EXPECT_EQ(fresh.Endpoint_Count, 0);
    EXPECT_FALSE(fresh.Signals_Registered);
}

// Identifiers --------------------------------------------------------------------------------

struct Memory_Stream {
    std::vector<std::uint8_t> Bytes;
    std::size_t Next = 0;
    void Write(std::span<const std::uint8_t> bytes) {
        Bytes.insert(Bytes.end(), bytes.begin(), bytes.end());
    }
    void Read(std::span<std::uint8_t> bytes) {
        // Checked before copying, so a short read throws without moving Next. The subtraction
        // cannot wrap, since Next only grows by amounts that passed this check.
        if (Bytes.size() - Next < bytes.size())
            throw std::runtime_error("end of stream");
        std::memcpy(bytes.data(), Bytes.data() + Next, bytes.size());
        Next += bytes.size();
    }
    // Writes the low byte first (0x01020304 becomes 04 03 02 01). It does not use the framework's
    // own encoder, so the two can be compared.
    void Put(std::uint32_t word) {
        for (int i = 0; i < 4; ++i)
            Bytes.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
    }
};

TEST(Server_Identifiers, AreGivenInOrderAndNeverReused) {
    // Other tests in the process may have taken identifiers already, so the numbers are checked
    // relative to the last one given.
    const Identifier base = Last_Given();
    Identifier a = New_Identifier(), b = New_Identifier(), c = New_Identifier();
    EXPECT_EQ(a, base + 1);
    EXPECT_EQ(b, base + 2);
    EXPECT_EQ(c, base + 3);
    Free_Identifier(b);
    // Freeing an identifier twice has to be harmless.
    Free_Identifier(b);
    // Freeing takes b out of the set but does not turn the counter back, so an old reference to b
    // cannot reach a new object.
    EXPECT_EQ(New_Identifier(), base + 4);
    EXPECT_EQ(In_Use().count(b), 0u);
    EXPECT_EQ(In_Use().count(c), 1u);
}

TEST(Server_Identifiers, WriteThenReadKeepsTheSetAndRaisesTheCounter) {
    // Makes sure that at least one identifier is in use, even when this test runs alone.
    New_Identifier();
    Memory_Stream saved;
    Write_Identifiers(saved);
    // Four bytes for the count and four for each identifier: three in use give 16 bytes.
    ASSERT_EQ(saved.Bytes.size(), 4 * (In_Use().size() + 1));
    Memory_Stream expected;
    expected.Put(static_cast<std::uint32_t>(In_Use().size()));
    for (Identifier id : In_Use())
        expected.Put(id);
    EXPECT_EQ(saved.Bytes, expected.Bytes);
    // A copy, because In_Use returns a reference to the live set, which would compare equal to
    // itself whatever the read did.
    const Identifier_Sets before = In_Use();
    Read_Identifiers(saved);
    EXPECT_EQ(In_Use(), before);

    const Identifier top = Last_Given();
    Memory_Stream restored;
    restored.Put(2);
    // The larger identifier comes first, so the counter has to keep the maximum and not the last
    // value read.
    restored.Put(top + 7);
    restored.Put(top + 3);
    Read_Identifiers(restored);
    EXPECT_EQ(In_Use().count(top + 3), 1u);
    EXPECT_EQ(In_Use().count(top + 7), 1u);
    EXPECT_EQ(Last_Given(), top + 7);
    // The numbers skipped between top and top + 7 are not given out later; the counter goes on
    // after the largest.
    EXPECT_EQ(New_Identifier(), top + 8);

    Memory_Stream negative;
    // Read as a signed count this is -1.
    negative.Put(0xFFFF'FFFF);
    EXPECT_THROW(Read_Identifiers(negative), Range_Error);
    Memory_Stream short_stream;
    // The count is only a loop bound and nothing is allocated from it. The first identifier is
    // restored before the second read fails.
    short_stream.Put(0x7FFF'FFFF); // claims far more than it holds
    short_stream.Put(top + 20);
    EXPECT_THROW(Read_Identifiers(short_stream), std::runtime_error);
    // What was read before the failure stays in force: the error does not take back the
    // identifiers already restored.
    EXPECT_EQ(Last_Given(), top + 20);
}

// Tables and publishing ----------------------------------------------------------------------

struct Some_Table : Interface_Table {};

TEST_F(Server_Test, TableFindsTheFirstAddedUnderAnId) {
    // The context stores only pointers and does not own the tables, so locals of the test will do.
    Some_Table first, second, third;
    EXPECT_EQ(Table(context, 0x42), nullptr);
    Add_Table(context, 0x42, &first);
    Add_Table(context, 0x43, &third);
    // A second table under an id is accepted without an error, but the lookup keeps finding the
    // first.
    Add_Table(context, 0x42, &second);
    EXPECT_EQ(Table(context, 0x42), &first);
    EXPECT_EQ(Table(context, 0x43), &third);
    EXPECT_EQ(Table(other, 0x42), nullptr);
}

TEST_F(Server_Test, PublishSendsTheCapToEntry11OfCap1) {
    // The answers are used in the order queued: the first call, on cap 1, yields cap 55, and the
    // second, on 55, is refused.
    Fake_Entry::Reply page;
    page.Caps = {55};
    Fake_Entry::Queue(page);
    Fake_Entry::Reply refused;
    refused.Error = static_cast<std::uint32_t>(Error_Kind::NO_ACCESS);
    Fake_Entry::Queue(refused);
    Publish_Interface(77); // a refusal is not raised

    const auto& entries = Fake_Entry::Entries();
    // Exactly two entries, so the refusal is neither retried nor followed by another call.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].Record.Capability, 1u);
    EXPECT_EQ(System_Calls::Get_Word_32(entries[0].Record, 1), 11u);
    EXPECT_EQ(entries[1].Record.Capability, 55u);
    // The full control word is compared: a call that carries caps and no words.
    EXPECT_EQ(entries[1].Record.Control,
              Invocation::Call_Control | Flag_Bit(Invocation_Flag::SEND_CAPS));
    EXPECT_EQ(entries[1].Record.Caps[0], 77u);
}

} // namespace
} // namespace Vorn::Server
