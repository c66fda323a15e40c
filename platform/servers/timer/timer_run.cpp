// The timer module's main procedure: its caps from init, then its timers served for ever.
#include <exception>

#include "platform/servers/boot_module/boot_module.hpp"
#include "platform/servers/timer/timer_module.hpp"

namespace {

namespace Timer = Vorn::Platform::Timer;

Vorn::Server::Server_Context context;

} // namespace

int main() {
    try {
        const auto caps = Vorn::Platform::Boot_Module::Start(Timer::Module_Caps);
        static Timer::Tick_Source clock(caps[Timer::Caps::Ticks]);
        static Timer::Timers timers(context, clock);
        Timer::Serve_Timers(context, timers);
        Timer::Serve(context, timers, clock);
    } catch (const std::exception& error) {
        Vorn::Platform::Boot_Module::Fail("timer", error.what());
    }
}
