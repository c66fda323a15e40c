// Tests.Finalization.Counted_Objects: an object whose construction, copy and destruction are
// counted. A new object has Value 1; assigning one object to another destroys the target's
// old value first and then counts the copy; assigning an object to itself does nothing.
#pragma once

namespace Vorn::Tests::Finalization::Counted_Objects {

struct Counts {
    int Initialized = 0;
    int Adjusted = 0;
    int Finalized = 0;

    bool operator==(const Counts&) const = default;
};

Counts& Counters();

class Counted {
  public:
    Counted();
    Counted(const Counted& other);
    Counted& operator=(const Counted& other);
    ~Counted();

    int Value = 0;
};

} // namespace Vorn::Tests::Finalization::Counted_Objects
