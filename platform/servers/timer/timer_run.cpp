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

// Starts as a boot module starts and takes the caps init put in its set, in their order.
std::vector<Vorn::Invocation::Cap> Given_Caps(int count) {
    Vorn::Platform::Boot_Module::Start();
    std::vector<Vorn::Invocation::Cap> caps;
    for (int k = 1; k <= count; ++k)
        caps.push_back(
            Vorn::Platform::Boot_Module::Given_Cap(static_cast<Vorn::Invocation::Word>(k)));
    return caps;
}

} // namespace

int main() {
    try {
        const auto caps = Given_Caps(Timer::Module_Caps);
        Vorn::System_Calls::Use_Capabilities(0, 0, caps[Timer::Caps::Rescind], 0);
        static Timer::Tick_Source clock(caps[Timer::Caps::Ticks]);
        static Timer::Timers timers(context, clock);
        Timer::Serve_Timers(context, timers);
        Timer::Serve(context, timers, clock);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "timer: %s\n", error.what());
        return 1;
    }
}
