// Tests.Heap: the process heap reuses freed blocks without harm to their neighbours, gives one
// block of 16#6000_0000# bytes, refuses 16#4000_0000# more, and serves on after it ran out.
#pragma once

namespace Vorn::Tests::Heap {

bool Heap_Test(); // "Heap test"

} // namespace Vorn::Tests::Heap
