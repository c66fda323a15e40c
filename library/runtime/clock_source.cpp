// The installed real-time source.
#include "library/runtime/clock_source.hpp"

#include "library/kernel/errors.hpp"

namespace Vorn::Clock_Source {

namespace {
// Null until Set is called; constant initialisation lets it be read before any constructor has
// run.
constinit Realtime_Function source = nullptr;
}

void Set(Realtime_Function new_source) {
    source = new_source;
}

bool Has_Source() {
    return source != nullptr;
}

std::uint64_t Realtime() {
    if (source == nullptr)
        throw Program_Error("the clock has not been opened");
    return source();
}

std::uint64_t Random_Seed() {
    // Unlike Realtime, a missing source does not raise here: the fixed seed stands in.
    return source == nullptr ? Default_Seed : source();
}

} // namespace Vorn::Clock_Source
