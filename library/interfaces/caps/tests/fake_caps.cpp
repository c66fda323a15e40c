// The fake cap set of the test servers (see fake_caps.hpp).
#include "library/interfaces/caps/tests/fake_caps.hpp"

#include <deque>
#include <memory>
#include <stdexcept>

#include "library/kernel/system_calls.hpp"

namespace Vorn::Interfaces::Test_Caps {

namespace {

namespace Unit = Caps::Releasable_Cap_Set::Server;
namespace Set = Caps::Releasable_Cap_Set;

// Make hands out references to these sets, so nothing is erased here; each set has its own
// allocation and stays put as the deque grows.
std::deque<std::unique_ptr<Fake_Cap_Set>> sets;

} // namespace

Fake_Cap_Set::Fake_Cap_Set(Server_Context& context, std::size_t capacity)
    : context_(context), capacity_(capacity) {}

Fake_Cap_Set& Fake_Cap_Set::Make(Server_Context& context, std::size_t capacity) {
    Fake_Cap_Set& set = *sets.emplace_back(std::make_unique<Fake_Cap_Set>(context, capacity));
    Unit::Attach(context, set);
    return set;
}

// This and the two methods below give caps to the same set, differing only in the interface named.
Cap Fake_Cap_Set::Cap_Set_Cap() {
    return Unit::Cap_Of(context_, *this, Set::Cap_Set_Interface);
}
Cap Fake_Cap_Set::Resource_Cap() {
    return Unit::Cap_Of(context_, *this, Set::Resource_Interface);
}
Cap Fake_Cap_Set::Releasable_Cap_Set_Cap() {
    return Unit::Cap_Of(context_, *this, Set::Releasable_Cap_Set_Interface);
}

void Fake_Cap_Set::Append(Cap item) {
    // With capacity 4 the fifth Append throws and leaves the four held caps as they were.
    if (caps_.size() == capacity_)
        throw std::length_error("cap set: full");
    caps_.push_back(item);
}

Cap Fake_Cap_Set::Get_Cap(std::int32_t position) {
    // Positions count from 1, so 1 reads index 0. Position 0 has to be refused here, since 0 - 1
    // would wrap to a huge index.
    if (position < 1 || static_cast<std::size_t>(position) > caps_.size())
        throw std::out_of_range("cap set: no cap at that position");
    return caps_[static_cast<std::size_t>(position) - 1];
}

std::int32_t Fake_Cap_Set::Length() {
    return static_cast<std::int32_t>(caps_.size());
}

void Fake_Cap_Set::Release() {
    for (Cap cap : caps_)
        System_Calls::Delete_Cap(cap);
    // Without this a second Release would delete the same caps again, and Get_Cap would still give
    // out deleted ones.
    caps_.clear();
}

} // namespace Vorn::Interfaces::Test_Caps
