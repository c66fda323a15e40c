// Drovan's program: the generated main binds the launch call, Run holds the timer, Serve serves.
#include "programs/drovan/drovan_main.hpp"

#include "programs/drovan/timer_holder.hpp"

namespace Vorn::Core::Drovan {

void Run(Interfaces::Caps::Cap::Client::Cap_Client& create_signal,
         Interfaces::Time::Timer::Client::Timer_Client& timer_service) {
    Timer_Holder::Hold(create_signal.Get_Interface(), timer_service.Get_Interface());
}

void Serve() {
    Timer_Holder::Serve();
}

} // namespace Vorn::Core::Drovan
