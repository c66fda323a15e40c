// The story's random numbers: a clock-seeded xorshift sequence, a counting mode and a
// seeded mode for stories that ask for predictable numbers.
#pragma once

#include <cstdint>

namespace Vorn::Z_Machine::Random {

enum class Generator_Mode : std::uint8_t { RANDOM_MODE, COUNTING_MODE, SEEDED_MODE };

class Generator {
  public:
    // Seed at least 1.
    void Initialise(std::uint32_t seed);
    // Seed at least 1: below 1000 counts 1 .. seed, from 1000 a fixed xorshift sequence.
    void Set_Seed(std::uint32_t seed);
    // Back to the clock-seeded sequence where it was left.
    void Randomise();
    // n at least 1; a value in 1 .. n.
    std::uint32_t Random(std::uint32_t n);

    Generator_Mode Mode() const { return mode_; }

  private:
    Generator_Mode mode_ = Generator_Mode::RANDOM_MODE;
    std::uint32_t state_ = 1;
    std::uint32_t saved_ = 1;
    std::uint32_t counter_ = 0;
    std::uint32_t limit_ = 1;
};

} // namespace Vorn::Z_Machine::Random
