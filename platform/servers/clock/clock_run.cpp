// The program's side of the clock and timer server: the generated main binds the launch call,
// Run makes the clock and the timers, and once the launcher has them, Serve answers calls and
// raises the timers' signals until the process ends.
#include "platform/servers/clock/clock_main.hpp"

#include <string>

#include "library/launch/command_line_launch.hpp"
#include "library/runtime/last_chance.hpp"
#include "library/server/server.hpp"
#include "platform/servers/clock/clock.hpp"

namespace Vorn::Platform::Clock {

namespace {

Vorn::Server::Server_Context context;
Time_Source time_source;
Clock_Object clock_object(context, time_source);
Timer_Object timer_object(context, time_source);
Clock_Admin_Object admin_object(context, time_source);

} // namespace

void Run(Interfaces::Caps::Cap::Client::Cap_Client& ticks, std::string_view realtime,
         Invocation::Cap& clock, Invocation::Cap& timer, Invocation::Cap& admin) {
    Use_Ticks(ticks.Get_Interface());
    if (!time_source.Set_Realtime(realtime))
        throw Last_Chance::Failed("the real time is a count of nanoseconds, not '" +
                                  std::string(realtime) + "'");
    Interfaces::Time::Clock::Server::Attach(context, clock_object);
    Interfaces::Time::Timer::Server::Attach(context, timer_object);
    Interfaces::Time::Clock_Admin::Server::Attach(context, admin_object);
    Vorn::Server::Set_Receive_Hook(context, Drop_Unused_Caps);
    clock = Interfaces::Time::Clock::Server::Interface_Cap_Of(context, clock_object);
    timer = Interfaces::Time::Timer::Server::Interface_Cap_Of(context, timer_object);
    admin = Interfaces::Time::Clock_Admin::Server::Interface_Cap_Of(context, admin_object);
    // Started by a launcher's Launch (from the install list): the service is the
    // administration, whose interface 1 is the clock.
    if (Command_Line::Launch::Started_Without_Launch_Call())
        Vorn::Server::Publish_Interface(admin);
}

void Serve() {
    Clock::Serve(context, timer_object);
}

} // namespace Vorn::Platform::Clock
