// Stack and frame limits, the random generator's modes, and the in-memory snapshot.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "programs/murlow/tests/machine_error_text.hpp"
#include "programs/murlow/z_machine.hpp"
#include "programs/murlow/z_machine_random.hpp"
#include "programs/murlow/z_machine_snapshots.hpp"
#include "programs/murlow/z_machine_stacks.hpp"

namespace {

using Vorn::Murlow_Tests::Message_Of;
using Vorn::Z_Machine::Random::Generator;
using Vorn::Z_Machine::Stacks::Frame;
using Vorn::Z_Machine::Stacks::Routine_Stacks;

// Local n holds 99 + n, so a test can tell from a value which local it got: local 1 is 100 and
// local 3 is 102.
Frame Frame_With_Locals(unsigned count) {
    Frame frame;
    frame.Local_Count = static_cast<std::uint8_t>(count);
    frame.Return_Address = 0x1234;
    frame.Store_Variable = 20;
    for (unsigned i = 0; i < count; ++i)
        frame.Locals[i] = static_cast<std::uint16_t>(100 + i);
    return frame;
}

TEST(Routine_Stacks, EvaluationStackHoldsExactly1024Words) {
    Routine_Stacks stacks;
    for (unsigned i = 0; i < 1024; ++i)
        stacks.Push(static_cast<std::uint16_t>(i));
    EXPECT_EQ(Message_Of([&] { stacks.Push(1); }), "the evaluation stack is full");
    // The refused push left nothing behind, so the top is still the last of the words 0 to 1023.
    EXPECT_EQ(stacks.Pop(), 1023);
    EXPECT_EQ(stacks.Peek(), 1022);
    // Replaces the top word without adding one: the 1022 just seen becomes 9, and the next pop
    // takes it.
    stacks.Set_Top(9);
    EXPECT_EQ(stacks.Pop(), 9);
}

TEST(Routine_Stacks, ARoutineCannotTakeItsCallersWords) {
    Routine_Stacks stacks;
    // The main routine has no frame, yet the same limit holds for it at the bottom of the stack.
    EXPECT_EQ(Message_Of([&] { stacks.Pop(); }), "the evaluation stack is empty");
    stacks.Push(1);
    stacks.Push(2);
    // The stack now holds 2 words, but they belong to the caller. For the called routine it is
    // empty, and popping, peeking and setting the top must each refuse to reach below its start.
    stacks.Call_Routine(Frame_With_Locals(3));
    EXPECT_EQ(Message_Of([&] { stacks.Pop(); }), "the evaluation stack is empty");
    EXPECT_EQ(Message_Of([&] { stacks.Peek(); }), "the evaluation stack is empty");
    EXPECT_EQ(Message_Of([&] { stacks.Set_Top(0); }), "the evaluation stack is empty");

    // Returning drops what the routine left on the stack.
    stacks.Push(7);
    stacks.Push(8);
    // Four words are on the stack here: the caller's 1 and 2 and the routine's 7 and 8. Returning
    // cuts it back to the two that were there at the call and gives the frame, with the place to
    // go on from.
    const Frame frame = Vorn::Z_Machine::Stacks::Return_From_Routine(stacks);
    EXPECT_EQ(frame.Return_Address, 0x1234u);
    EXPECT_EQ(frame.Store_Variable, 20);
    EXPECT_EQ(stacks.Count(), 2u);
    EXPECT_EQ(stacks.Pop(), 2);
    // One word is still on the stack, but no frame is left, and it is the missing frame that makes
    // this an error.
    EXPECT_EQ(Message_Of([&] { Vorn::Z_Machine::Stacks::Return_From_Routine(stacks); }),
              "a return from the main routine");
}

TEST(Routine_Stacks, LocalsExistOnlyAsFarAsTheRoutineHasThem) {
    Routine_Stacks stacks;
    // Outside a call there are no locals, so even local 1 is refused.
    EXPECT_EQ(Message_Of([&] { stacks.Local(1); }), "local 1 of a routine with 0 locals");
    stacks.Call_Routine(Frame_With_Locals(3));
    // Locals are numbered from 1, so local 3 is the third entry of the array.
    EXPECT_EQ(stacks.Local(3), 102);
    stacks.Set_Local(1, 55);
    EXPECT_EQ(stacks.Local(1), 55);
    EXPECT_EQ(Message_Of([&] { stacks.Local(5); }), "local 5 of a routine with 3 locals");
    EXPECT_EQ(Message_Of([&] { stacks.Set_Local(4, 1); }), "local 4 of a routine with 3 locals");
}

TEST(Routine_Stacks, CallsNestAt256) {
    Routine_Stacks stacks;
    // The 256th call still fits and the next one is refused. A reset then empties both the frames
    // and the words.
    for (unsigned i = 0; i < 256; ++i)
        stacks.Call_Routine(Frame_With_Locals(1));
    EXPECT_EQ(stacks.Depth(), 256u);
    EXPECT_EQ(Message_Of([&] { stacks.Call_Routine(Frame_With_Locals(1)); }),
              "routine calls are nested too deeply");
    stacks.Reset();
    EXPECT_EQ(stacks.Depth(), 0u);
    EXPECT_EQ(stacks.Count(), 0u);
}

// Each draw moves the generator on, so the order and number of calls matter to what later draws
// give.
std::vector<std::uint32_t> Draw(Generator& generator, std::uint32_t n, unsigned times) {
    std::vector<std::uint32_t> values;
    for (unsigned i = 0; i < times; ++i)
        values.push_back(generator.Random(n));
    return values;
}

TEST(Random_Generator, CountingModeCountsUpToTheSeed) {
    Generator generator;
    generator.Initialise(12345);
    generator.Set_Seed(3);
    EXPECT_EQ(generator.Mode(), Vorn::Z_Machine::Random::Generator_Mode::COUNTING_MODE);
    EXPECT_EQ(Draw(generator, 10, 5), (std::vector<std::uint32_t>{1, 2, 3, 1, 2}));
    // The five draws above stopped in the middle of a count, after 2. Setting the same seed again
    // starts the count from 1.
    generator.Set_Seed(3);
    // The count still runs 1, 2, 3 as the seed says, and is then folded into the range asked for:
    // with a range of 2, the 3 comes out as 1.
    EXPECT_EQ(Draw(generator, 2, 6), (std::vector<std::uint32_t>{1, 2, 1, 1, 2, 1}));
}

TEST(Random_Generator, SeededModeRepeatsAndRandomiseResumes) {
    Generator untouched;
    untouched.Initialise(987654);
    // Six draws with no seeding by the story in between, to compare with three draws before and
    // three after such seeding.
    const auto expected = Draw(untouched, 100, 6);

    Generator generator;
    generator.Initialise(987654);
    auto values = Draw(generator, 100, 3);
    generator.Set_Seed(1000);
    const auto first = Draw(generator, 1000, 4);
    generator.Set_Seed(1000);
    EXPECT_EQ(Draw(generator, 1000, 4), first);
    // A small seed selects counting, so Randomise is called from that mode, after the seeded mode
    // was used too.
    generator.Set_Seed(5);
    generator.Randomise();
    EXPECT_EQ(generator.Mode(), Vorn::Z_Machine::Random::Generator_Mode::RANDOM_MODE);
    // The clock-seeded sequence goes on where the story left it.
    const auto rest = Draw(generator, 100, 3);
    values.insert(values.end(), rest.begin(), rest.end());
    // The two halves match only if the story's own seeds leave the clock-seeded state untouched.
    // If they shared one state, the last three values would differ.
    EXPECT_EQ(values, expected);

    for (const std::uint32_t value : Draw(generator, 7, 200)) {
        EXPECT_GE(value, 1u);
        EXPECT_LE(value, 7u);
    }
}

TEST(Snapshot, SavesAndRestoresMemoryStacksAndPlace) {
    std::vector<std::uint8_t> story(256, 0);
    story[0] = 3;
    // Sets the static base to 128, so address 100, which the test changes, is in dynamic memory.
    story[15] = 128;
    Vorn::Z_Machine::Memory::Story_Memory memory;
    memory.Load_Story(story);
    Routine_Stacks stacks;
    Vorn::Z_Machine::Snapshots::Snapshot snapshot;
    EXPECT_FALSE(snapshot.Has_Snapshot());

    memory.Write_Byte(100, 1);
    stacks.Push(11);
    snapshot.Save(memory, stacks, 0x500);
    // A second save replaces the first.
    memory.Write_Byte(100, 2);
    stacks.Call_Routine(Frame_With_Locals(2));
    stacks.Push(22);
    // This save holds 2 at address 100, one frame, the words 11 and 22, and the place $600.
    snapshot.Save(memory, stacks, 0x600);
    EXPECT_TRUE(snapshot.Has_Snapshot());

    // Memory and stacks are changed after the save, so the values checked below can come only from
    // the snapshot.
    memory.Write_Byte(100, 3);
    stacks.Reset();
    // Restoring gives back the place handed to the last save, and the caller has to go on from
    // there itself.
    EXPECT_EQ(snapshot.Restore(memory, stacks), 0x600u);
    EXPECT_EQ(memory.Read_Byte(100), 2);
    EXPECT_EQ(stacks.Depth(), 1u);
    EXPECT_EQ(stacks.Pop(), 22);
    // The frame's locals come back with it: local 2 is 101, as it was when the routine was called.
    EXPECT_EQ(stacks.Local(2), 101);
}

} // namespace
