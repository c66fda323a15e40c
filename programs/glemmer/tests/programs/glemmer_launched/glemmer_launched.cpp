// Glemmer's server for the host tests: the host kernel gives every process it makes its launch
// endpoint as cap 2, so this start takes the create-endpoint cap from a launch call instead
// (cap 0 of the call), answers it, and then starts the surface exactly as Glemmer does.
#include "library/kernel/system_calls.hpp"
#include "library/runtime/last_chance.hpp"
#include "programs/glemmer/glemmer_server.hpp"

namespace {

namespace SC = Vorn::System_Calls;

constexpr Vorn::Invocation::Cap Launch_Cap = 2;

} // namespace

int main() {
    try {
        Vorn::Invocation::Invocation_Record launch;
        SC::Initialize_Receive(launch, Launch_Cap);
        SC::Receive_Caps(launch, 1);
        SC::Invoke_Capability(launch);
        SC::Use_Capabilities(launch.Caps[0], 0, 0, 0);
        const Vorn::Invocation::Cap reply = launch.Reply_Cap;
        SC::Initialize_Reply(launch, reply);
        SC::Invoke_Capability(launch);
        Vorn::Glemmer_Server::Start();
        Vorn::Glemmer_Server::Run();
    } catch (...) {
        Vorn::Last_Chance::Unhandled();
    }
}
