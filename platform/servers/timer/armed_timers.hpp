// Armed_Timers: the timers a timer server keeps. Each is armed on a cap to raise at a time of
// the server's clock and handed out as a Caps.Cap whose destruction cancels it. Timers that are
// due are raised earliest first, those due together in the order they were set: the cap is
// invoked once with one word, without waiting for an answer (so that no cap a caller passes can
// hold the server up), and let go.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>

#include "library/interfaces/caps/cap_client.hpp"
#include "library/kernel/invocation.hpp"
#include "library/server/server.hpp"
#include "platform/servers/cap_sets/cap_handles.hpp"

namespace Vorn::Platform::Armed_Timers {

using Invocation::Cap;

// What the server says when it refuses a timer.
struct Refusals {
    const char* No_Cap;    // no cap to raise was given
    const char* Too_Many;  // as many timers as it keeps are armed
    const char* No_Handle; // no handle is free
};

class Timer_Table {
  public:
    // At most most_armed timers at once, on at most most_handles handles ever made.
    Timer_Table(Server::Server_Context& context, std::size_t most_armed, std::size_t most_handles,
                Refusals refusals)
        : most_armed_(most_armed), refusals_(refusals), handles_(context, most_handles) {}
    Timer_Table(const Timer_Table&) = delete;
    Timer_Table& operator=(const Timer_Table&) = delete;

    // A timer on the cap, due at the time due() answers, read once the timer is not refused.
    // Refused without a cap (std::invalid_argument), and with the cap let go when most_armed
    // are armed or no handle is free (std::length_error).
    template <typename Due> Interfaces::Caps::Cap::Client::Cap_Client Arm(Cap signal, Due&& due) {
        Check_Room(signal);
        return Arm_At(signal, due());
    }

    // Raises the timers due at the time now, earliest first.
    void Fire_Due(std::uint64_t now);
    // The time the next timer comes due; none when none is armed.
    std::optional<std::uint64_t> Next_Due() const;
    std::size_t Armed() const { return armed_.size(); }

  private:
    // Due time, then the order in which the timers were set.
    using Key = std::pair<std::uint64_t, std::uint64_t>;
    struct Armed_Timer {
        Cap Signal = 0;
        Cap_Handles::Handle* Handle = nullptr;
    };

    void Check_Room(Cap signal);
    Interfaces::Caps::Cap::Client::Cap_Client Arm_At(Cap signal, std::uint64_t due);
    void Cancel(Key key);

    std::size_t most_armed_;
    Refusals refusals_;
    Cap_Handles::Pool handles_;
    std::map<Key, Armed_Timer> armed_;
    std::uint64_t last_set_ = 0;
};

} // namespace Vorn::Platform::Armed_Timers
