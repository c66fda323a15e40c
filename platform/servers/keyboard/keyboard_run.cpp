// The keyboard driver stand-in's main procedure: started with its caps at fixed numbers, it
// takes no launch call and serves for ever.
#include "library/runtime/last_chance.hpp"
#include "platform/servers/keyboard/keyboard_server.hpp"

int main() {
    try {
        Vorn::Keyboard_Driver::Server::Start();
    } catch (...) {
        Vorn::Last_Chance::Unhandled();
    }
}
