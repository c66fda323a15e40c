// The timers a timer server keeps.
#include "platform/servers/timer/armed_timers.hpp"

#include <stdexcept>

#include "library/kernel/system_calls.hpp"

namespace Vorn::Platform::Armed_Timers {

namespace SC = System_Calls;

// A refusal for lack of room also lets the signal cap go, so the caller must not use it
// afterwards.
void Timer_Table::Check_Room(Cap signal) {
    if (signal == 0)
        throw std::invalid_argument(refusals_.No_Cap);
    if (armed_.size() >= most_armed_) {
        SC::Delete_Cap(signal);
        throw std::length_error(refusals_.Too_Many);
    }
}

Interfaces::Caps::Cap::Client::Cap_Client Timer_Table::Arm_At(Cap signal, std::uint64_t due) {
    // The running number keeps keys unique and in order: two timers due at 500 become {500, 1} and
    // {500, 2}. The handle's callback holds the key and not an iterator, so it stays harmless once
    // the entry is gone.
    const Key key{due, ++last_set_};
    Cap_Handles::Handle* handle = handles_.Take(key.second, [this, key] { Cancel(key); });
    if (handle == nullptr) {
        SC::Delete_Cap(signal);
        throw std::length_error(refusals_.No_Handle);
    }
    armed_.emplace(key, Armed_Timer{signal, handle});
    return Interfaces::Caps::Cap::Client::Cap_Client::To_Client(handles_.Interface_Cap(*handle));
}

void Timer_Table::Cancel(Key key) {
    const auto found = armed_.find(key);
    // A timer that has already fired has no entry, and its cap was deleted then.
    if (found == armed_.end())
        return;
    SC::Delete_Cap(found->second.Signal);
    armed_.erase(found);
}

void Timer_Table::Fire_Due(std::uint64_t now) {
    while (!armed_.empty() && armed_.begin()->first.first <= now) {
        // The timer is copied out and its entry erased first, so a Cancel for this key finds
        // nothing and cannot delete the cap a second time.
        const Armed_Timer timer = armed_.begin()->second;
        armed_.erase(armed_.begin());
        handles_.Spend(*timer.Handle);
        Vorn::Server::Send_Without_Waiting(timer.Signal, {0});
        SC::Delete_Cap(timer.Signal);
    }
}

std::optional<std::uint64_t> Timer_Table::Next_Due() const {
    if (armed_.empty())
        return std::nullopt;
    return armed_.begin()->first.first;
}

} // namespace Vorn::Platform::Armed_Timers
