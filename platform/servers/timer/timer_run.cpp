// The timer module's main procedure: its caps from init, then its timers served for ever.
#include <cstdio>
#include <exception>
#include <vector>

#include "library/kernel/system_calls.hpp"
#include "platform/servers/boot_module/boot_module.hpp"
#include "platform/servers/timer/timer_module.hpp"

namespace {

namespace Timer = Vorn::Platform::Timer;

Vorn::Server::Server_Context context;

} // namespace

int main() {
    try {
        const auto caps = Vorn::Platform::Boot_Module::Start_With_Caps(Timer::Module_Caps);
        // Spent timers' caps are taken back with the rescind cap, so their handles can be reused.
        Vorn::System_Calls::Use_Capabilities(Vorn::Platform::Boot_Module::Create_Endpoint_Cap, 0,
                                             caps[Timer::Caps::Rescind], 0);
        static Timer::Tick_Source clock(caps[Timer::Caps::Ticks]);
        static Timer::Timers timers(context, clock);
        Timer::Serve_Timers(context, timers);
        Timer::Serve(context, timers, clock);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "timer: %s\n", error.what());
        return 1;
    }
}
