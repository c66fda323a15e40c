// The boot surface's main procedure: started with its caps at fixed numbers, it takes no launch
// call and serves for ever.
#include "library/runtime/last_chance.hpp"
#include "platform/servers/screen/screen_server.hpp"

int main() {
    try {
        Vorn::Screen_Driver::Server::Start();
    } catch (...) {
        Vorn::Last_Chance::Unhandled();
    }
}
