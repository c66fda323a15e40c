// The shapes' areas.
#include "programs/vetrum/tests_dispatching_shapes.hpp"

namespace Vorn::Tests::Dispatching::Shapes {

unsigned Rectangle::Area() const {
    return Width * Height;
}

// Halved after multiplying: 6 x 7 gives 21, where 6 * (7 / 2) gives 18.
unsigned Triangle::Area() const {
    return Width * Height / 2;
}

} // namespace Vorn::Tests::Dispatching::Shapes
