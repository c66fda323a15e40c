// Defects for Vetrum's tests of the timer (the clock serves it), the cap-set server and the
// times a directory server keeps, linked into test-only copies of those servers
// (build/tests/defects, never installed). Every context the server attaches an interface to, or
// gives a receive hook, gets a hook of its own that runs after the server's and changes or
// answers one kind of request before it is served. The copy is built with one of:
//   VETRUM_FIRES_EARLY         a timer of 30 ms or more is set for 30 ms less
//   VETRUM_KEEPS_RELEASED      a Release is answered with success, unserved
//   VETRUM_LISTS_NO_TIMES      an entry's Modified in a listing is answered as 0, unserved
#include <cstdint>
#include <initializer_list>

#include "library/interfaces/common/resource.hpp"
#include "library/interfaces/files/directory.hpp"
#include "library/interfaces/time/timer.hpp"
#include "library/kernel/system_calls.hpp"
#include "library/server/server.hpp"
#include "programs/vetrum/tests/programs/defect_hooks.hpp"

namespace {

namespace SC = Vorn::System_Calls;
using Vorn::Invocation::Invocation_Record;

// Answers the call with the words, and leaves nothing for the loop to serve.
[[maybe_unused]] void Answer_Unserved(Invocation_Record& record,
                                      std::initializer_list<Vorn::Invocation::Word> words) {
    Vorn::Server::Drop_Sent_Caps(record, 0);
    if (record.Reply_Cap != 0) {
        Invocation_Record reply;
        SC::Initialize_Reply(reply, record.Reply_Cap);
        for (const Vorn::Invocation::Word word : words)
            SC::Send_Word(reply, word);
        SC::Invoke_Capability(reply);
    }
    record.Reply_Cap = 0;
    record.Set_Endpoint(0);
}

} // namespace

namespace Vorn::Vetrum_Defects {

#if defined(VETRUM_FIRES_EARLY)
void Defect(Invocation_Record& record) {
    constexpr Vorn::Invocation::Word early_ms = 30;
    // The delay is the request's first word.
    if (record.Endpoint() == Vorn::Interfaces::Time::Timer::Set_Timer_Endpoint &&
        Vorn::Invocation::Sent_Word_Count(record) >= 1 && record.Data[0] >= early_ms)
        record.Data[0] -= early_ms;
}
#elif defined(VETRUM_KEEPS_RELEASED)
void Defect(Invocation_Record& record) {
    if (record.Endpoint() == Vorn::Interfaces::Common::Resource::Release_Endpoint)
        Answer_Unserved(record, {});
}
#elif defined(VETRUM_LISTS_NO_TIMES)
void Defect(Invocation_Record& record) {
    if (record.Endpoint() == Vorn::Interfaces::Files::Directory::Entry_Modified_Endpoint)
        Answer_Unserved(record, {0, 0});
}
#else
#error "a defect copy of a server names its defect"
#endif

} // namespace Vorn::Vetrum_Defects
