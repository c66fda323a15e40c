// The three modes of the story's generator.
#include "programs/murlow/z_machine_random.hpp"

#include "library/kernel/errors.hpp"

namespace Vorn::Z_Machine::Random {

// Draws the story's numbers from state_, a xorshift register shared by random and seeded modes, or
// in counting mode from counter_. Set_Seed parks the random state in saved_ and Randomise puts it
// back.
void Generator::Initialise(std::uint32_t seed) {
    if (seed < 1)
        throw Vorn::Program_Error("a random seed of 0");
    mode_ = Generator_Mode::RANDOM_MODE;
    state_ = seed;
    saved_ = seed;
    counter_ = 0;
    limit_ = 1;
}

void Generator::Set_Seed(std::uint32_t seed) {
    if (seed < 1)
        throw Vorn::Program_Error("a random seed of 0");
    // Seeding again while already predictable must not overwrite the parked state with a seeded
    // one.
    if (mode_ == Generator_Mode::RANDOM_MODE)
        saved_ = state_;
    if (seed < 1000) {
        mode_ = Generator_Mode::COUNTING_MODE;
        limit_ = seed;
        counter_ = 0;
        return;
    }
    mode_ = Generator_Mode::SEEDED_MODE;
    state_ = seed;
}

void Generator::Randomise() {
    if (mode_ == Generator_Mode::RANDOM_MODE)
        return;
    state_ = saved_;
    mode_ = Generator_Mode::RANDOM_MODE;
}

std::uint32_t Generator::Random(std::uint32_t n) {
    if (n < 1)
        throw Vorn::Program_Error("a random range of 0");
    if (mode_ == Generator_Mode::COUNTING_MODE) {
        // With limit_ 3 and n 10 the results run 1, 2, 3, 1; a smaller n wraps them further.
        const std::uint32_t d = counter_ % limit_;
        counter_ = d + 1;
        return d % n + 1;
    }
    std::uint32_t x = state_;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    state_ = x;
    return x % n + 1;
}

} // namespace Vorn::Z_Machine::Random
