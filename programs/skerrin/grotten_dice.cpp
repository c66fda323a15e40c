// Rolls by rejection over the low 31 bits of the twister's output.
#include "programs/skerrin/grotten_dice.hpp"

#include "library/kernel/errors.hpp"

namespace Vorn::Grotten::Dice {

namespace {
constexpr std::int64_t Mask = 0x7FFFFFFF;
}

void Reset(Generator& generator, std::uint32_t seed) {
    generator.Reset(seed);
}

int Roll(Generator& generator, int low, int high) {
    if (low > high) {
        throw Vorn::Range_Error("grotten: roll with low above high");
    }
    const std::int64_t range = std::int64_t{high} - low + 1;
    // Past 16#7FFFFFFF# values every draw would be rejected and the roll would never end.
    if (range > Mask) {
        throw Vorn::Range_Error("grotten: roll over too wide a range");
    }
    // Values at or above Mask - d would make the low residues more likely than the rest.
    const std::int64_t d = Mask % range;
    std::int64_t c = generator.Next() & Mask;
    while (c >= Mask - d) {
        c = generator.Next() & Mask;
    }
    return static_cast<int>(low + c % range);
}

} // namespace Vorn::Grotten::Dice
