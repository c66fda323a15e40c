// Vorn.Clock: one clock client for the program's life.
#include "library/clock/clock.hpp"

#include "library/interfaces/time/clock_client.hpp"
#include "library/runtime/clock_source.hpp"
#include "library/runtime/contracts.hpp"

namespace Vorn::Clock {

namespace {

constexpr std::string_view Unit = "Vorn.Clock";

// The client is made on the first call, so no order of static initialization matters.
Interfaces::Time::Clock::Client::Clock_Client& The_Client() {
    static Interfaces::Time::Clock::Client::Clock_Client client;
    return client;
}

// Set by Set_Clock and not cleared again; the calls below check it before they touch the client.
bool has_clock = false;

} // namespace

void Set_Clock(Invocation::Cap clock) {
    The_Client().Initialize(clock);
    has_clock = true;
    // The run time gets the function, not the cap, so after a second Set_Clock it reads the new
    // clock.
    Clock_Source::Set(&Realtime);
}

bool Has_Clock() {
    return has_clock;
}

std::uint64_t Monotonic() {
    VORN_REQUIRE(has_clock, Unit);
    return The_Client().Monotonic();
}

std::uint64_t Realtime() {
    VORN_REQUIRE(has_clock, Unit);
    return The_Client().Realtime();
}

bool Realtime_Is_Trusted() {
    VORN_REQUIRE(has_clock, Unit);
    return The_Client().Realtime_Is_Trusted();
}

} // namespace Vorn::Clock
