// Tests.Numerics: the elementary functions in three precisions, complex functions, matrices and
// the random generators, and seeding from the clock.
#pragma once

namespace Vorn::Tests::Numerics {

bool Numerics_Test();        // "Numerics test"
bool Numerics_Arrays_Test(); // "Numerics arrays test"
bool Random_Seed_Test();     // "Random seed test"

} // namespace Vorn::Tests::Numerics
