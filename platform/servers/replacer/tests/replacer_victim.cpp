// A new version that dies in its take-over: launched with a running server's Processes.Replaceable
// cap as its one cap, it takes the server over through the replacement layer (its state, its
// named caps and the reply caps of its held calls) and crashes while it reads the state, before
// it answers its launch call.
#include "library/kernel/system_calls.hpp"
#include "library/replacement/replacement.hpp"
#include "testing/standins/standin_probe.hpp"

int main() {
    using namespace Vorn::Testing::Standin_Probe;
    const Launch_Call call = Receive_Launch_Call();
    const Cap previous = call.Caps.empty() ? 0 : call.Caps[0];
    Vorn::Replacement::Start(
        previous, 0, {},
        [](Vorn::Streams::Root_Stream&, Vorn::Replacement::Named_Caps&) { __builtin_trap(); });
    Finish(call);
}
