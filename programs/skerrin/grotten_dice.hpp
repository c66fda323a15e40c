// The dungeon game's only source of random numbers: a 32-bit Mersenne Twister and rolls of
// fair dice drawn from it. A level is fixed by the seed and by the exact order of the rolls.
#pragma once

#include <cstdint>
#include <random>

namespace Vorn::Grotten::Dice {

// Until it is reset, the generator holds the twister's default seed, 5489.
class Generator {
  public:
    virtual ~Generator() = default;

    // Seeds with the twister's standard single-word initialisation.
    void Reset(std::uint32_t seed) { engine_.seed(seed); }

    // The next 32-bit tempered output. Virtual so that a test can feed chosen outputs.
    virtual std::uint32_t Next() { return static_cast<std::uint32_t>(engine_()); }

  private:
    std::mt19937 engine_;
};

void Reset(Generator& generator, std::uint32_t seed);

// A number in low .. high, every value equally likely; draws one or more outputs. A range that
// is empty or holds more than 16#7FFFFFFF# values is a range error.
int Roll(Generator& generator, int low, int high);

} // namespace Vorn::Grotten::Dice
