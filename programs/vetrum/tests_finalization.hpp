// Tests.Finalization: objects with initialise, copy and finalise hooks in blocks, assignments,
// a scope's own heap objects and a block that an exception leaves.
#pragma once

namespace Vorn::Tests::Finalization {

bool Finalization_Test(); // "Finalization test"

} // namespace Vorn::Tests::Finalization
