// Three shapes called through their class: the square, which redefines nothing, runs the
// rectangle's area and belongs to the rectangle's class.
#include "programs/vetrum/tests_dispatching.hpp"

#include <array>
#include <typeinfo>

#include "programs/vetrum/tests_dispatching_shapes.hpp"
#include "programs/vetrum/tests_output.hpp"

namespace Vorn::Tests::Dispatching {

bool Dispatching_Test() {
    using namespace Shapes;
    Output::Put("Dispatching test");
    const Rectangle rectangle(3, 4);
    const Square square(5, 5);
    const Triangle triangle(6, 7);
    const std::array<const Shape*, 3> shapes{&rectangle, &square, &triangle};
    unsigned sum = 0;
    for (const Shape* shape : shapes)
        sum += shape->Area();
    const Shape& square_shape = square;
    const Shape& triangle_shape = triangle;
    return sum == 58 && dynamic_cast<const Rectangle*>(&square_shape) != nullptr &&
           dynamic_cast<const Rectangle*>(&triangle_shape) == nullptr &&
           typeid(square_shape) == typeid(Square);
}

} // namespace Vorn::Tests::Dispatching
