// Glemmer's main procedure. Glemmer is started without a launch call: it takes cap 2 as its
// create-endpoint cap, publishes its surface and serves. Its command manifest is carried only
// so that the command can be found by name; it declares no roles and no arguments.
#include "library/kernel/system_calls.hpp"
#include "library/runtime/last_chance.hpp"
#include "programs/glemmer/glemmer_server.hpp"

namespace {

constexpr Vorn::Invocation::Cap Create_Endpoint_Cap = 2;

} // namespace

int main() {
    try {
        Vorn::System_Calls::Use_Capabilities(Create_Endpoint_Cap, 0, 0, 0);
        Vorn::Glemmer_Server::Start();
        Vorn::Glemmer_Server::Run();
    } catch (...) {
        Vorn::Last_Chance::Unhandled();
    }
}
