// Init's kernel caps, through an agent booted as init: the boot's numbers, process creation from
// boot modules, the low-memory window, the derivation tree (derive, rescind, delete), holding
// and swapping processes, and the process readings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/kernel/tests/agent_fixture.hpp"

namespace {

using namespace Vorn;
using namespace Vorn::Kernel_Tests;

constexpr Cap Module_Launch = 1, Low_Memory = 2, Create_Endpoint = 5, Rescind = 6,
              Retired_Delete = 7, Exit = 8, Derive = 27, Hold = 30, Release = 31, Swap = 32,
              State = 33, Readings = 43;
constexpr auto Refused = Code(Error_Kind::INVALID_CAPABILITY);

// A record read from the process table.
struct Reading {
    std::uint64_t object_id = 0;
    std::string name{};
    std::uint32_t page_faults = 0;
    std::uint64_t ticks = 0;
    std::uint64_t invocations = 0;
    std::uint32_t state = 0;
    std::uint64_t bank_token = 0;
};

class Kernel_Caps : public Host_Kernel_Test {
  protected:
    // The delete flag on a cap: 0 when it was there to delete.
    std::uint32_t Delete(const Agent& agent, Cap cap) {
        return Error_Of(Invoke(agent, Record(Invocation::Delete_Control, cap, {}, {})).out);
    }

    // A cap derived from cap through kernel cap 27; 0 when refused.
    Cap Derived(const Agent& agent, Cap cap) {
        const Outcome o = Invoke(agent, Call(Derive, {}, {cap}, 0, 1));
        return Invocation::Failed(o.out) ? 0 : o.out.Caps[0];
    }

    // A send on cap: 0 when it went through.
    std::uint32_t Sends(const Agent& agent, Cap cap) {
        return Error_Of(Invoke(agent, Send(cap, {1})).out);
    }

    // One piece of the process table from index, with room for records records.
    Outcome Read_Table(const Agent& agent, Word index, Word records, std::vector<Reading>& table) {
        const Outcome o =
            Invoke(agent, With_Buffer(Call(Readings, {index}, {}, 4), records * 64, true));
        for (std::size_t at = 0; at + 64 <= o.bytes.size(); at += 64) {
            Reading r;
            const std::uint8_t* b = o.bytes.data() + at;
            std::memcpy(&r.object_id, b, 8);
            r.name.assign(reinterpret_cast<const char*>(b + 8), 20);
            r.name.resize(r.name.find('\0') == std::string::npos ? 20 : r.name.find('\0'));
            std::memcpy(&r.page_faults, b + 28, 4);
            std::memcpy(&r.ticks, b + 32, 8);
            std::memcpy(&r.invocations, b + 40, 8);
            std::memcpy(&r.state, b + 48, 4);
            std::memcpy(&r.bank_token, b + 56, 8);
            table.push_back(r);
        }
        return o;
    }

    std::vector<Reading> Whole_Table(const Agent& agent, std::uint64_t& total) {
        std::vector<Reading> table;
        Word index = 0;
        do {
            const Outcome o = Read_Table(agent, index, 64, table);
            const std::vector<Word> words = Words_Of(o.out);
            EXPECT_EQ(words.size(), 4u);
            if (words.size() != 4)
                break;
            index = words[1];
            total = (std::uint64_t{words[3]} << 32) | words[2];
        } while (index != 0);
        return table;
    }

    static const Reading* Find(const std::vector<Reading>& table, std::uint64_t id) {
        for (const Reading& r : table)
            if (r.object_id == id)
                return &r;
        return nullptr;
    }
};

TEST_F(Kernel_Caps, InitHoldsItsKernelCapsByNumberAndTellsTheLowMemoryWindowOnce) {
    const Agent init = Boot();
    // Numbers with nothing behind them are empty; the primitives are where init looks.
    EXPECT_EQ(Error_Of(Invoke(init, Call(42)).out), Refused);
    EXPECT_EQ(Invocation::Sent_Cap_Count(Invoke(init, Call(Create_Endpoint, {}, {}, 0, 1)).out), 1);
    struct Case {
        std::vector<Word> words;
        Error_Kind error;
    };
    const Case cases[] = {
        {{0x1000}, Error_Kind::REQUEST_ERROR},
        {{0, 0x9F000}, Error_Kind::REQUEST_ERROR},
        {{0x1000, 0x20'0000}, Error_Kind::REQUEST_ERROR},
        {{0x1001, 0x9F000}, Error_Kind::REQUEST_ERROR},
        {{0x9F000, 0x1000}, Error_Kind::REQUEST_ERROR},
        {{0x1000, 0x9F000}, Error_Kind::OK},
        {{0x1000, 0x9F000}, Error_Kind::NO_ACCESS}, // told once
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "words " << c.words.size());
        EXPECT_EQ(Error_Of(Invoke(init, Send(Low_Memory, c.words)).out), Code(c.error));
    }
    // Init ends itself with its exit cap.
    EXPECT_TRUE(Finish(Begin_Invoke(init, Send(Exit))).failed);
    ASSERT_TRUE(ends.count(init.id));
    EXPECT_EQ(ends[init.id].Reason, Host_Kernel::End_Reason::EXITED);
}

TEST_F(Kernel_Caps, ABootModuleStartsByNumberWithTheCapsGivenAndAnswersWhatItDeclares) {
    const Agent init = Boot(2, 4);
    // The module's instructions come on cap 2: the receive cap of a queue init makes.
    Invocation_Record two_caps = Call(Create_Endpoint, {0x1A, 0, 0}, {}, 0, 2);
    const Outcome queue = Invoke(init, two_caps);
    ASSERT_EQ(Invocation::Sent_Cap_Count(queue.out), 2);
    const Cap receive = queue.out.Caps[0], endpoint = queue.out.Caps[1];

    struct Case {
        const char* name;
        std::vector<Word> words;
        Error_Kind error;
        int caps;
    };
    const Case cases[] = {
        {"two words", {2, 5}, Error_Kind::REQUEST_ERROR, 0},
        {"a module the boot set lacks", {9, 5, 6}, Error_Kind::INVALID_OBJECT, 0},
        {"module 2", {2, 5, 6}, Error_Kind::OK, 1},
    };
    Cap module = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o =
            Invoke(init, Call(Module_Launch, c.words, {Create_Endpoint, receive}, 0, 1));
        EXPECT_EQ(Error_Of(o.out), Code(c.error));
        EXPECT_EQ(Invocation::Sent_Cap_Count(o.out), c.caps);
        if (c.caps == 1)
            module = o.out.Caps[0];
    }
    ASSERT_NE(module, 0u);
    const Agent started{0, Take(init, endpoint)};
    // Cap 1 of the module is the create-endpoint cap it was given: with no words, a receive cap.
    EXPECT_EQ(Invocation::Sent_Cap_Count(Invoke(started, Call(1, {}, {}, 0, 1)).out), 1);

    // The module's process cap answers an id it has not declared with no cap, then one that
    // reaches it.
    constexpr std::uint64_t id = 0x5E1F'0000'0000'0042ull;
    const std::vector<Word> fetch{static_cast<Word>(id), static_cast<Word>(id >> 32), 3};
    EXPECT_FALSE(Invocation::Has_Flag(Invoke(init, Call(module, fetch, {}, 0, 1)).out,
                                      Invocation_Flag::SEND_CAPS));
    const Outcome declared =
        Invoke(started, Call(1, {static_cast<Word>(id), static_cast<Word>(id >> 32)}, {}, 0, 2));
    ASSERT_EQ(Invocation::Sent_Cap_Count(declared.out), 2);
    const Outcome fetched = Invoke(init, Call(module, fetch, {}, 0, 1));
    ASSERT_EQ(Invocation::Sent_Cap_Count(fetched.out), 1);
    const Pending call = Begin_Invoke(init, Call(fetched.out.Caps[0], {7}, {}, 1));
    const Outcome at_module = Invoke(started, Receive(declared.out.Caps[0]));
    EXPECT_EQ(at_module.out.Endpoint(), id);
    EXPECT_EQ(at_module.out.Identifier, 3u);
    Invoke(started, Reply(at_module.out.Reply_Cap, {8}));
    EXPECT_EQ(Words_Of(Finish(call).out), std::vector<Word>{8});

    // Past the process limit (4: init, the module and two more) a launch gives no cap.
    for (int more = 0; more < 2; ++more)
        EXPECT_EQ(
            Invocation::Sent_Cap_Count(
                Invoke(init, Call(Module_Launch, {2, 5, 6}, {Create_Endpoint, receive}, 0, 1)).out),
            1);
    const Outcome full = Invoke(init, Call(Module_Launch, {2, 5, 6}, {Create_Endpoint}, 0, 1));
    EXPECT_EQ(Error_Of(full.out), 0u);
    EXPECT_FALSE(Invocation::Has_Flag(full.out, Invocation_Flag::SEND_CAPS));
}

TEST_F(Kernel_Caps, ABootModulesCapComesWhenItFirstWaitsWithWhatItDeclaredBefore) {
    Host_Kernel::Boot_Options options;
    options.Modules[2] = KERNEL_LATE_MODULE;
    options.Modules[3] = KERNEL_TEST_AGENT; // ends at once: no cap 2 to take instructions on
    const Agent init = Boot(std::move(options));
    const Outcome late = Invoke(init, Call(Module_Launch, {2, 5, 6}, {Create_Endpoint}, 0, 1));
    ASSERT_EQ(Invocation::Sent_Cap_Count(late.out), 1);
    // Its id is there at the first fetch, however long the module took to declare it.
    const std::vector<Word> fetch{static_cast<Word>(Kernel_Agent::Late_Module_Id),
                                  static_cast<Word>(Kernel_Agent::Late_Module_Id >> 32), 0};
    EXPECT_EQ(Invocation::Sent_Cap_Count(Invoke(init, Call(late.out.Caps[0], fetch, {}, 0, 1)).out),
              1);
    // A module that ends before it ever waits gives its cap when it ends.
    const Outcome ended = Invoke(init, Call(Module_Launch, {3, 5, 6}, {}, 0, 1));
    EXPECT_EQ(Invocation::Sent_Cap_Count(ended.out), 1);
}

// The derive test of init's kernel tests, step by step.
TEST_F(Kernel_Caps, DerivedCapsGoEightDeepRescindRevokesWhatCameFromThemAndDeletesFreeNumbers) {
    const Agent init = Boot();
    Server find = Start_Server("find");
    const Cap found = Pass(find.agent, find.endpoint, init);
    // A from the find cap, B from A, C from the find cap.
    const Cap a = Derived(init, found), b = Derived(init, a), c = Derived(init, found);
    ASSERT_TRUE(a != 0 && b != 0 && c != 0);
    EXPECT_EQ(Sends(init, a) | Sends(init, b) | Sends(init, c), 0u);
    Invoke(init, Call(Rescind, {}, {a}));
    EXPECT_EQ(Sends(init, a), 0u);
    EXPECT_EQ(Sends(init, b), Refused);
    EXPECT_EQ(Sends(init, c) | Sends(init, found), 0u);
    // Revoked or not, a cap is deleted once; the retired delete cap deletes the cap it is sent.
    EXPECT_EQ(Delete(init, a), 0u);
    EXPECT_EQ(Delete(init, b), 0u);
    EXPECT_EQ(Delete(init, c), 0u);
    EXPECT_EQ(Delete(init, b), Refused);
    EXPECT_EQ(Delete(init, c), Refused);
    const Cap d = Derived(init, found);
    EXPECT_EQ(Error_Of(Invoke(init, Call(Retired_Delete, {}, {d})).out), 0u);
    EXPECT_EQ(Delete(init, d), Refused);

    // Eight deep, and no more, twice over.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        std::vector<Cap> chain;
        Cap last = found;
        for (int depth = 1; depth <= 9; ++depth) {
            const Cap next = Derived(init, last);
            if (next == 0)
                break;
            chain.push_back(last = next);
        }
        EXPECT_EQ(chain.size(), 8u);
        EXPECT_EQ(Sends(init, chain.back()), 0u);
        for (const Cap link : chain)
            EXPECT_EQ(Delete(init, link), 0u);
    }

    // Deleting a parent leaves its child working.
    const Cap e = Derived(init, found), f = Derived(init, e);
    EXPECT_EQ(Delete(init, e), 0u);
    EXPECT_EQ(Sends(init, f), 0u);
    EXPECT_EQ(Delete(init, f), 0u);

    // A parent that went through a holder of caps (the host here, as a cap set) comes back as
    // the same cap for what was derived from it.
    const Cap g = Derived(init, found), h = Derived(init, g);
    const Host_Cap in_the_set = Take(init, g);
    EXPECT_EQ(Delete(init, g), 0u);
    EXPECT_EQ(Sends(init, h), 0u);
    const Cap taken = Give(init, in_the_set);
    EXPECT_EQ(Sends(init, taken), 0u);
    Invoke(init, Call(Rescind, {}, {taken}));
    EXPECT_EQ(Sends(init, taken), 0u);
    EXPECT_EQ(Sends(init, h), Refused);

    // Nothing is derived from a revoked cap, and derive wants a cap.
    EXPECT_EQ(Derived(init, h), 0u);
    EXPECT_EQ(Error_Of(Invoke(init, Call(Derive, {}, {}, 0, 1)).out),
              Code(Error_Kind::REQUEST_ERROR));
}

// The swap test of init's probe tests: calls held on one process, which is swapped for a second;
// caps to the first and derived from them reach the second, the held call is answered by the
// second, and a cap to the second is refused.
TEST_F(Kernel_Caps, ASwapRedirectsCapsAndHeldCallsToTheSecondProcessAndRetiresItsOwn) {
    const Agent init = Boot();
    Server one = Start_Server("one", 0x9E, 1);
    Server two = Start_Server("two", 0x9E, 2);
    const Agent caller = Start("caller");
    const Cap to_one = Pass(one.agent, one.endpoint, init);
    const Cap to_two = Pass(two.agent, two.endpoint, init);
    const Cap caller_to_one = Pass(one.agent, one.endpoint, caller);
    const Cap caller_process = Pass(caller, 1, init);
    const Cap derived = Derived(init, to_one);

    EXPECT_EQ(Error_Of(Invoke(init, Call(Hold, {}, {to_one}, 1)).out), 0u);
    const Pending waiting = Begin_Invoke(caller, Call(caller_to_one, {5}, {}, 1));
    // The caller waits in its call: state 2.
    EXPECT_TRUE(kernel.Run_Until(
        [&] {
            return Words_Of(Invoke(init, Call(State, {}, {caller_process}, 1)).out) ==
                   std::vector<Word>{2};
        },
        2000));
    // One's receive takes nothing while its calls are held.
    Invocation_Record poll = Receive(one.receive);
    Invocation::Clear_Flag(poll, Invocation_Flag::BLOCK);
    EXPECT_EQ(Error_Of(Invoke(one.agent, poll).out), Code(Error_Kind::REQUEST_WOULD_BLOCK));

    // Refusals first: a process with itself, a cap that reaches no process, one that is gone.
    const Agent gone = Start("gone");
    const Cap to_gone = Pass(gone, 1, init);
    kernel.Destroy(gone.id);
    struct Case {
        const char* name;
        std::vector<Cap> caps;
        Error_Kind error;
    };
    const Case refusals[] = {
        {"itself", {to_one, derived}, Error_Kind::REQUEST_ERROR},
        {"no process", {to_one, Create_Endpoint}, Error_Kind::INVALID_OBJECT},
        {"a dead one", {to_one, to_gone}, Error_Kind::INVALID_OBJECT},
        {"one cap", {to_one}, Error_Kind::REQUEST_ERROR},
    };
    for (const Case& c : refusals) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Error_Of(Invoke(init, Call(Swap, {}, c.caps, 1)).out), Code(c.error));
    }

    EXPECT_EQ(Error_Of(Invoke(init, Call(Swap, {}, {to_one, to_two}, 1)).out), 0u);
    EXPECT_EQ(Error_Of(Invoke(init, Call(Release, {}, {to_one}, 1)).out), 0u);
    // The held call went to two, with one's endpoint id and identifier.
    const Outcome at_two = Invoke(two.agent, Receive(two.receive));
    EXPECT_EQ(Words_Of(at_two.out), std::vector<Word>{5});
    EXPECT_EQ(at_two.out.Endpoint(), 0x9Eu);
    EXPECT_EQ(at_two.out.Identifier, 1u);
    Invoke(two.agent, Reply(at_two.out.Reply_Cap, {2}));
    EXPECT_EQ(Words_Of(Finish(waiting).out), std::vector<Word>{2});
    // Caps to one, and derived from it, reach two; a cap to two is refused.
    for (const Cap cap : {to_one, derived}) {
        EXPECT_EQ(Sends(init, cap), 0u);
        EXPECT_EQ(Words_Of(Invoke(two.agent, Receive(two.receive)).out), std::vector<Word>{1});
    }
    EXPECT_EQ(Sends(init, to_two), Refused);
    EXPECT_TRUE(kernel.Alive(one.agent.id));
}

TEST_F(Kernel_Caps, ProcessReadingsCountRealWorkAndReadInPieces) {
    const Agent init = Boot();
    const Agent worker = Start("worker", 256);
    // A call without a buffer is refused.
    EXPECT_TRUE(Invocation::Failed(Invoke(init, Call(Readings, {0}, {}, 4)).out));

    std::uint64_t total = 0;
    const std::vector<Reading> before = Whole_Table(init, total);
    ASSERT_GE(before.size(), 3u);
    EXPECT_EQ(before[0].object_id, Host_Kernel::Idle_Object_Id);
    EXPECT_EQ(before[0].name, "idle");
    const Reading* init_reading = Find(before, Host_Kernel::Init_Object_Id);
    ASSERT_NE(init_reading, nullptr);
    EXPECT_EQ(init_reading->name, "init");
    EXPECT_GT(init_reading->invocations, 0u);
    std::uint64_t charged = 0;
    for (const Reading& r : before)
        charged += r.ticks;
    EXPECT_LE(charged, std::max(total, before[0].ticks));

    // The worker invokes caps and touches fresh heap pages: its counts go up.
    const auto worker_reading = [&](const std::vector<Reading>& table) {
        for (const Reading& r : table)
            if (r.name == "worker")
                return r;
        ADD_FAILURE() << "no worker in the table";
        return Reading{};
    };
    const Reading first = worker_reading(before);
    for (int i = 0; i < 20; ++i)
        Invoke(worker, Call(9999));
    const Word block = Finish(Begin(worker, Op::MALLOC, {512 * 1024})).status;
    ASSERT_NE(block, 0u);
    EXPECT_EQ(Finish(Begin(worker, Op::TOUCH, {block, 512 * 1024, 1})).status, 1u);
    std::uint64_t later_total = 0;
    const Reading then = worker_reading(Whole_Table(init, later_total));
    EXPECT_GE(then.invocations, first.invocations + 20);
    EXPECT_GT(then.page_faults, first.page_faults + 100);
    EXPECT_GE(then.ticks, first.ticks);
    EXPECT_GE(later_total, total);

    // Pieces of two records: each says where to go on, the last 0.
    std::vector<Reading> pieces;
    Word index = 0;
    int reads = 0;
    do {
        const std::vector<Word> words = Words_Of(Read_Table(init, index, 2, pieces).out);
        ASSERT_EQ(words.size(), 4u);
        EXPECT_LE(words[0], 2u);
        index = words[1];
    } while (index != 0 && ++reads < 100);
    std::set<std::uint64_t> ids;
    for (const Reading& r : pieces)
        ids.insert(r.object_id);
    EXPECT_EQ(ids.size(), pieces.size());
    EXPECT_EQ(pieces.size(), before.size()); // idle, init and the worker
}

TEST_F(Kernel_Caps, ReadingsTellEachProcessesStateAndBankAndTheBanksTheirParents) {
    const Agent init = Boot(2, 16);
    const Agent worker = Start("worker", 256);
    Finish(Begin(worker, Op::GIVE)); // it has started and goes back to its receive
    std::uint64_t total = 0;
    std::vector<Reading> table;
    // Read until the worker is seen back in its receive (it answered just before).
    for (int tries = 0; tries < 1000; ++tries) {
        table = Whole_Table(init, total);
        const auto at = std::find_if(table.begin(), table.end(),
                                     [](const Reading& r) { return r.name == "worker"; });
        if (at != table.end() && at->state == 3)
            break;
        kernel.Run_Until([] { return false; }, 1);
    }
    const Reading* idle = Find(table, Host_Kernel::Idle_Object_Id);
    const Reading* reader = Find(table, Host_Kernel::Init_Object_Id);
    ASSERT_NE(idle, nullptr);
    ASSERT_NE(reader, nullptr);
    const Reading* waiting = nullptr;
    for (const Reading& r : table)
        if (r.name == "worker")
            waiting = &r;
    ASSERT_NE(waiting, nullptr);
    EXPECT_EQ(idle->state, 1u);
    EXPECT_EQ(idle->bank_token, 0u);
    EXPECT_EQ(reader->state, 1u);  // it is the one reading
    EXPECT_EQ(waiting->state, 3u); // in its receive for the next instruction
    EXPECT_NE(waiting->bank_token, 0u);
    EXPECT_NE(waiting->bank_token, reader->bank_token); // a bank of its own

    // The banks' table: every live bank once, each parent before its children, the prime first.
    const Outcome banks = Invoke(init, With_Buffer(Call(Readings, {0, 1}, {}, 5), 64 * 16, true));
    ASSERT_FALSE(Invocation::Failed(banks.out));
    const std::vector<Word> words = Words_Of(banks.out);
    ASSERT_EQ(words.size(), 5u);
    EXPECT_EQ(words[4], 16u); // the process limit
    ASSERT_EQ(banks.bytes.size(), words[0] * 16u);
    std::map<std::uint64_t, std::uint64_t> parent_of;
    for (std::size_t at = 0; at < banks.bytes.size(); at += 16) {
        std::uint64_t token = 0, parent = 0;
        std::memcpy(&token, banks.bytes.data() + at, 8);
        std::memcpy(&parent, banks.bytes.data() + at + 8, 8);
        EXPECT_TRUE(parent_of.empty() ? parent == 0 : parent_of.count(parent) == 1) << at;
        EXPECT_TRUE(parent_of.emplace(token, parent).second);
    }
    EXPECT_EQ(parent_of.count(waiting->bank_token), 1u);
    EXPECT_EQ(parent_of.count(reader->bank_token), 1u);
    // Only the two tables are there.
    EXPECT_EQ(Error_Of(Invoke(init, With_Buffer(Call(Readings, {0, 2}), 64, true)).out),
              Code(Error_Kind::REQUEST_ERROR));
}

} // namespace
