// The benchmark's client: for each batch, tells the host's mark endpoint (which takes the time)
// and makes the batch's calls to the raw server, then marks again and makes as many calls to
// the framework server; a last mark ends the run. Its start call brings the two servers'
// endpoints and the mark endpoint, the calls per batch and the number of batches; it answers
// with the number of wrong replies.
#include "library/kernel/system_calls.hpp"
#include "library/kernel/system_calls_client.hpp"
#include "library/kernel/system_calls_server.hpp"

using namespace Vorn;
using Invocation::Invocation_Record;
using Invocation::Word;

namespace {

Word Calls(Invocation::Cap server, Word count) {
    Word wrong = 0;
    for (Word i = 0; i < count; ++i) {
        Invocation_Record call;
        System_Calls::Initialize_Send(call, server);
        System_Calls::Send_Word(call, i);
        System_Calls::Receive_Words(call, 1);
        System_Calls::Invoke_Capability(call);
        wrong += System_Calls::Get_Word_32(call, 0) == i + 1 ? 0 : 1;
    }
    return wrong;
}

} // namespace

int main() {
    Invocation_Record start;
    System_Calls::Initialize_Receive(start, 2);
    System_Calls::Receive_Words(start, 2);
    System_Calls::Receive_Caps(start, 4);
    System_Calls::Invoke_Capability(start);
    const Invocation::Cap raw = start.Caps[0];
    const Invocation::Cap framework = start.Caps[1];
    const Invocation::Cap mark = start.Caps[2];
    const Word calls = System_Calls::Get_Word_32(start, 0);
    const Word batches = System_Calls::Get_Word_32(start, 1);
    Word wrong = 0;
    for (Word b = 0; b < batches; ++b) {
        System_Calls::Client::Send(mark, 2 * b);
        wrong += Calls(raw, calls);
        System_Calls::Client::Send(mark, 2 * b + 1);
        wrong += Calls(framework, calls);
    }
    System_Calls::Client::Send(mark, 2 * batches);
    System_Calls::Server::Send_Reply(start.Reply_Cap, {wrong});
    System_Calls::exit(0);
}
