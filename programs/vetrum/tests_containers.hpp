// Tests.Containers: the standard library's containers in this run time: lists, vectors, maps,
// sets, multisets, trees, holders, bounded containers, sorting, the guard against changes during
// an element loop, and the destruction of elements.
#pragma once

namespace Vorn::Tests::Containers {

bool Container_Test(); // "Container test"

} // namespace Vorn::Tests::Containers
