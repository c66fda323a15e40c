// The counting hooks of Counted.
#include "programs/vetrum/tests_finalization_counted_objects.hpp"

namespace Vorn::Tests::Finalization::Counted_Objects {

Counts& Counters() {
    // Shared by every Counted object and not reset here, so a test clears it before counting.
    static Counts counts;
    return counts;
}

Counted::Counted() : Value(1) {
    ++Counters().Initialized;
}

Counted::Counted(const Counted& other) : Value(other.Value) {
    ++Counters().Adjusted;
}

Counted& Counted::operator=(const Counted& other) {
    if (this == &other)
        return *this;
    // Finalized and Adjusted both rise by one, so Initialized + Adjusted - Finalized remains the
    // number of live objects.
    ++Counters().Finalized;
    Value = other.Value;
    ++Counters().Adjusted;
    return *this;
}

Counted::~Counted() {
    ++Counters().Finalized;
}

} // namespace Vorn::Tests::Finalization::Counted_Objects
