// Tests.Shared_Segments: the shared segment and segment overlap tests.
// Each test writes its printed name first; those not built yet then fail.
#pragma once

namespace Vorn::Tests::Shared_Segments {

bool Shared_Segment_Test();  // "Shared segment test"
bool Segment_Overlap_Test(); // "Segment overlap test"

} // namespace Vorn::Tests::Shared_Segments
