// Tests.Dispatching.Shapes: an abstract shape with a virtual area, a rectangle, a square that
// keeps the rectangle's area, and a triangle.
#pragma once

namespace Vorn::Tests::Dispatching::Shapes {

class Shape {
  public:
    Shape(unsigned width, unsigned height) : Width(width), Height(height) {}
    virtual ~Shape() = default;
    virtual unsigned Area() const = 0;

    unsigned Width;
    unsigned Height;
};

class Rectangle : public Shape {
  public:
    using Shape::Shape;
    unsigned Area() const override;
};

class Square : public Rectangle {
  public:
    using Rectangle::Rectangle;
};

class Triangle : public Shape {
  public:
    using Shape::Shape;
    unsigned Area() const override; // rounded down
};

} // namespace Vorn::Tests::Dispatching::Shapes
