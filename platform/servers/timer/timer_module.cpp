// The timer module's timers and its serving loop.
#include "platform/servers/timer/timer_module.hpp"

#include <limits>
#include <stdexcept>

#include "library/interfaces/caps/cap_client.hpp"
#include "library/interfaces/time/timer.hpp"
#include "library/kernel/system_calls.hpp"
#include "platform/servers/boot_module/boot_module.hpp"

namespace Vorn::Platform::Timer {

namespace {

namespace SC = System_Calls;
namespace Timer_I = Interfaces::Time::Timer;

// A tick is one millisecond, while the limit of a receive is in nanoseconds: 5 ticks become
// 5,000,000.
constexpr std::uint64_t Ns_Per_Tick = 1'000'000;

std::uint64_t Saturating_Add(std::uint64_t a, std::uint64_t b) {
    // Compares b with the room left above a, since the sum itself could wrap: with a two below the
    // maximum, b = 2 still adds and b = 3 gives the maximum.
    return b > std::numeric_limits<std::uint64_t>::max() - a
               ? std::numeric_limits<std::uint64_t>::max()
               : a + b;
}

// Set_Timer takes one cap; any other cap a call brings is let go.
void Drop_Unused_Caps(Invocation_Record& record) {
    Server::Drop_Sent_Caps(record, record.Endpoint() == Timer_I::Set_Timer_Endpoint ? 1 : 0);
}

} // namespace

std::uint64_t Tick_Source::Now() {
    Invocation_Record record;
    SC::Initialize_Send(record, ticks_);
    SC::Receive_Words(record, 2);
    SC::Invoke_Capability(record);
    if (!Invocation::Failed(record) && Invocation::Sent_Word_Count(record) >= 2) {
        const std::uint64_t now = SC::Get_Word_64(record, 0);
        // A failed or short answer, or a lower count, leaves last_ as it was; before the first
        // good read that is 0.
        if (now > last_)
            last_ = now;
    }
    return last_;
}

Cap Timers::Timer_Cap() {
    return Timer_I::Server::Cap_Of(context_, *this, Timer_I::Timer_Interface);
}

Interfaces::Caps::Cap::Client::Cap_Client Timers::Set_Timer(Word delay, Cap signal) {
    // A huge delay gives the last possible tick; a wrapped sum would be a tick already past, and
    // the timer would fire at once.
    return timers_.Arm(signal, [&] { return Saturating_Add(clock_.Now(), delay); });
}

void Timers::Fire_Due(std::uint64_t now) {
    timers_.Fire_Due(now);
}

std::optional<std::uint64_t> Timers::Next_Due() const {
    return timers_.Next_Due();
}

void Serve_Timers(Server::Server_Context& context, Timers& timers) {
    Timer_I::Server::Attach(context, timers);
    Server::Set_Receive_Hook(context, Drop_Unused_Caps);
    Boot_Module::Publish(Timer_I::Set_Timer_Endpoint);
    Boot_Module::Publish(Timer_I::Timer_Interface);
}

void Serve(Server::Server_Context& context, Timers& timers, Tick_Source& clock) {
    for (;;) {
        // One reading serves the whole pass: Fire_Due leaves timers due after now, so *next - now
        // stays above zero. A second reading could pass *next and wrap the difference to a huge
        // wait.
        const std::uint64_t now = clock.Now();
        timers.Fire_Due(now);
        const auto next = timers.Next_Due();
        if (!next) {
            Server::Receive_Message(context);
            continue;
        }
        // Whole ticks from now: the receive ends no earlier than the tick the timer is due at.
        const std::uint64_t wait = *next - now;
        // Past 18,446,744,073,709 ticks the product would not fit 64 bits, so the wait is capped.
        Server::Receive_Message_Within(context, wait > std::numeric_limits<std::uint64_t>::max() /
                                                            Ns_Per_Tick
                                                    ? std::numeric_limits<std::uint64_t>::max()
                                                    : wait * Ns_Per_Tick);
    }
}

} // namespace Vorn::Platform::Timer
