// Counted objects in blocks, in an assignment, in a scope that owns its heap objects, and in a
// block that an exception leaves; the counts are compared as (initialised, copied, destroyed).
#include "programs/vetrum/tests_finalization.hpp"

#include <array>
#include <memory>

#include "library/kernel/errors.hpp"
#include "programs/vetrum/tests_finalization_counted_objects.hpp"
#include "programs/vetrum/tests_output.hpp"

namespace Vorn::Tests::Finalization {

namespace {

using Counted_Objects::Counted;
using Counted_Objects::Counters;
using Counted_Objects::Counts;

bool Counts_Are(int initialized, int adjusted, int finalized) {
    return Counters() == Counts{initialized, adjusted, finalized};
}

bool Block_Object() {
    Counters() = {};
    {
        const Counted x;
        if (x.Value != 1 || !Counts_Are(1, 0, 0))
            return false;
    }
    return Counts_Are(1, 0, 1);
}

bool Copy_And_Assignment() {
    Counters().Initialized = 0;
    Counters().Finalized = 0;
    {
        const Counted a;
        Counted b = a;
        b = a;
        Counted& same = b;
        b = same; // an assignment to itself changes nothing
        if (b.Value != 1 || !Counts_Are(1, 2, 1))
            return false;
    }
    return Counts_Are(1, 2, 3);
}

bool Scope_Owned_Objects() {
    Counters() = {};
    {
        // The scope's pool: what it still holds when the scope ends goes with it.
        std::array<std::unique_ptr<Counted>, 2> pool{std::make_unique<Counted>(),
                                                     std::make_unique<Counted>()};
        if (!Counts_Are(2, 0, 0))
            return false;
        pool[0].reset();
        if (pool[1]->Value != 1 || !Counts_Are(2, 0, 1))
            return false;
    }
    return Counts_Are(2, 0, 2);
}

bool Left_By_Exception() {
    Counters().Initialized = 0;
    Counters().Finalized = 0;
    try {
        const Counted x;
        if (x.Value == 1)
            throw Program_Error("leaving the block");
    } catch (const Program_Error&) {
        return Counts_Are(1, 0, 1);
    }
    return false;
}

} // namespace

bool Finalization_Test() {
    Output::Put("Finalization test");
    return Block_Object() && Copy_And_Assignment() && Scope_Owned_Objects() && Left_By_Exception();
}

} // namespace Vorn::Tests::Finalization
