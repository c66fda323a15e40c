// The lowest free number of a cap table, in-process: against the lowest empty slot a plain walk
// finds, through the churn a server's table sees (reply caps freed and taken below the caps it
// keeps) and through frees inside the numbers the search steps over.
#include "platform/kernel/cap_numbers.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

using namespace Vorn::Host_Kernel;
using Cap = Vorn::Invocation::Cap;

// A table with its numbers, kept as the kernel keeps a process's.
struct Table {
    std::vector<Node_Ref> slots = std::vector<Node_Ref>(1);
    Cap_Numbers numbers;
    std::uint32_t next_node = 1;

    // The lowest empty slot, by walking every one.
    Cap Walked() const {
        Cap cap = 1;
        while (cap < slots.size() && slots[cap])
            ++cap;
        return cap;
    }
    Cap Take() {
        const Cap cap = numbers.Lowest_Free(slots);
        EXPECT_EQ(cap, Walked());
        if (cap == slots.size())
            slots.emplace_back();
        slots[cap] = Node_Ref{next_node++};
        numbers.Taken(cap);
        return cap;
    }
    void Free(Cap cap) {
        slots[cap] = {};
        numbers.Freed(cap);
    }
};

TEST(Cap_Numbers, ANumberFreedBelowHeldCapsIsTakenAgainAndTheNextGoesPastThemAll) {
    Table t;
    for (int i = 0; i < 3; ++i)
        t.Take();
    // Each call a server takes brings a reply cap and a cap it keeps; the reply cap goes.
    for (Cap kept = 0; kept < 5000; ++kept) {
        const Cap reply = t.Take();
        ASSERT_EQ(reply, 4u);
        ASSERT_EQ(t.Take(), 5 + kept);
        t.Free(reply);
    }
    // Freeing inside the held run: the freed numbers come back lowest first.
    for (const Cap cap : {2500u, 17u, 4999u, 18u})
        t.Free(cap);
    for (const Cap expected : {4u, 17u, 18u, 2500u, 4999u, 5005u})
        EXPECT_EQ(t.Take(), expected);
}

TEST(Cap_Numbers, RandomTakesAndFreesAlwaysGiveTheLowestEmptySlot) {
    std::mt19937 random(40);
    Table t;
    std::vector<Cap> held;
    for (int step = 0; step < 60000; ++step) {
        // Runs of takes and frees, sometimes long, so that long held runs form and break.
        const bool take = held.empty() || (random() % 100) < (step % 4000 < 2000 ? 70u : 35u);
        if (take) {
            held.push_back(t.Take());
            continue;
        }
        const std::size_t at = random() % held.size();
        t.Free(held[at]);
        held[at] = held.back();
        held.pop_back();
    }
    EXPECT_FALSE(held.empty());
}

TEST(Cap_Numbers, ATableFilledAnewIsSearchedFromTheStart) {
    Table t;
    for (int i = 0; i < 100; ++i)
        t.Take();
    // Refilled with holes at 2 and 50, as a table given its numbers directly is.
    t.slots.assign(101, Node_Ref{9999});
    t.slots[2] = {};
    t.slots[50] = {};
    t.numbers.Reset();
    EXPECT_EQ(t.Take(), 2u);
    EXPECT_EQ(t.Take(), 50u);
    EXPECT_EQ(t.Take(), 101u);
}

} // namespace
