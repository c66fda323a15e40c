// The twister against its published reference outputs, and rolls by rejection.
#include "programs/skerrin/grotten_dice.hpp"
#include "programs/skerrin/tests/scripted_dice.hpp"

#include "library/kernel/errors.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace {

using Vorn::Grotten::Dice::Generator;
using Vorn::Grotten::Dice::Reset;
using Vorn::Grotten::Dice::Roll;
using Vorn::Grotten::Tests::Scripted_Dice;

TEST(Grotten_Dice, TwisterGivesTheReferenceOutputs) {
    constexpr std::array<std::uint32_t, 10> first_of_5489{
        3499211612u, 581869302u,  3890346734u, 3586334585u, 545404204u,
        4161255391u, 3922919429u, 949333985u,  2715962298u, 1323567403u};
    Generator dice;
    Reset(dice, 5489);
    for (const std::uint32_t expected : first_of_5489) {
        EXPECT_EQ(dice.Next(), expected);
    }
    for (int i = 10; i < 9999; ++i) {
        dice.Next();
    }
    EXPECT_EQ(dice.Next(), 4123659995u); // the 10000th output

    Reset(dice, 1);
    EXPECT_EQ(dice.Next(), 1791095845u);
    EXPECT_EQ(dice.Next(), 4282876139u);
    Reset(dice, 0);
    EXPECT_EQ(dice.Next(), 2357136044u);
}

TEST(Grotten_Dice, ResetStartsTheSequenceAgainAndANewGeneratorHoldsTheDefaultSeed) {
    Generator fresh;
    EXPECT_EQ(fresh.Next(), 3499211612u);
    Generator dice;
    Reset(dice, 42);
    const std::uint32_t first = dice.Next();
    dice.Next();
    Reset(dice, 42);
    EXPECT_EQ(dice.Next(), first);
    EXPECT_EQ(first, 1608637542u);
}

TEST(Grotten_Dice, RollRejectsOnlyTheTopOfTheMaskedRange) {
    struct Case {
        int low, high;
        std::vector<std::uint32_t> outputs;
        int expected;
    };
    const Case cases[] = {
        // One value: only 16#7FFFFFFF# is drawn again; the top bit never counts.
        {5, 5, {0x7FFFFFFE}, 5},
        {5, 5, {0xFFFFFFFF, 0x7FFFFFFF, 0x80000000}, 5},
        // Two values: 16#7FFFFFFE# and 16#7FFFFFFF# are drawn again.
        {1, 2, {0x7FFFFFFE, 0xFFFFFFFF, 0x7FFFFFFD}, 2},
        {1, 2, {0x7FFFFFFC}, 1},
        {1, 6, {0x80000007}, 2},
        {0, 1, {0x00000001}, 1},
        {-3, 3, {10}, 0},
        // 16#7FFFFFFF# mod 100 is 47: outputs from 16#7FFFFFFF# - 47 up are drawn again.
        {1, 100, {0x7FFFFFFF - 47, 0x7FFFFFFF - 48}, 1 + (0x7FFFFFFF - 48) % 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.low << " .. " << c.high);
        Scripted_Dice dice(c.outputs);
        EXPECT_EQ(Roll(dice, c.low, c.high), c.expected);
        EXPECT_TRUE(dice.Used_Up());
        EXPECT_EQ(dice.Drawn(), c.outputs.size());
    }
}

TEST(Grotten_Dice, RollOnTheTwisterDrawsAgainPastTheLastWholeRange) {
    // Over 16#40000001# values about half of all outputs are drawn again; the masked first output
    // of seed 5489 is 1351727964, above the 1073741825 that are kept, so the second is used.
    Generator dice;
    Reset(dice, 5489);
    EXPECT_EQ(Roll(dice, 0, 0x40000000), 581869302);
    EXPECT_EQ(dice.Next(), 3890346734u);

    Reset(dice, 5489);
    constexpr std::array<int, 10> sixes{1, 1, 1, 4, 5, 6, 4, 6, 5, 2};
    for (const int expected : sixes) {
        EXPECT_EQ(Roll(dice, 1, 6), expected);
    }
}

TEST(Grotten_Dice, RollRefusesAnEmptyOrTooWideRange) {
    Scripted_Dice dice({}, 0);
    EXPECT_THROW(Roll(dice, 3, 2), Vorn::Range_Error);
    EXPECT_THROW(Roll(dice, 0, 0x7FFFFFFF), Vorn::Range_Error);
    EXPECT_THROW(Roll(dice, -0x7FFFFFFF - 1, 0x7FFFFFFF), Vorn::Range_Error);
    EXPECT_EQ(dice.Drawn(), 0u);
    EXPECT_EQ(Roll(dice, 1, 0x7FFFFFFF), 1);
}

} // namespace
