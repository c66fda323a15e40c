// Rindle: no launch call; cap 2 is its create-endpoint cap, and its probe is published.
#include "library/kernel/system_calls.hpp"
#include "library/runtime/last_chance.hpp"
#include "programs/rindle/probe_server.hpp"

int main() {
    try {
        Vorn::System_Calls::Use_Capabilities(2, 0, 0, 0);
        Vorn::Probe_Server::Start();
    } catch (...) {
        Vorn::Last_Chance::Unhandled();
    }
}
