// Defects for Vetrum's tests of the pipe, user, rights and network servers, linked into
// test-only copies of them (build/tests/defects, never installed). Every context the server
// attaches an interface to, or gives a receive hook, gets a hook of its own that runs after the
// server's: it changes one kind of request before it is served, or answers it as if it had
// been served and drops it. The copy is built with one of:
//   VETRUM_SWAPS_FULL_WRITES     a write of 4096 bytes has its first two bytes swapped
//   VETRUM_LOSES=endpoint        calls of that method are answered with success, unserved
//   VETRUM_GRANTS_WITHOUT_SUDO   a rights request is served as if asked under sudo
//   VETRUM_CHANGES_QUERY_IDS     a datagram sent has the low bit of its first byte flipped
#include <cstdint>
#include <utility>

#include "library/interfaces/network/datagram.hpp"
#include "library/interfaces/streams/releasable_writer.hpp"
#include "library/interfaces/users/rights.hpp"
#include "library/interfaces/users/user.hpp"
#include "library/kernel/system_calls.hpp"
#include "library/server/server.hpp"
#include "programs/vetrum/tests/programs/defect_hooks.hpp"

namespace {

namespace SC = Vorn::System_Calls;
using Vorn::Invocation::Invocation_Flag;
using Vorn::Invocation::Invocation_Record;

// The bytes a call brought, in the server's invoke buffer.
[[maybe_unused]] std::uint8_t* Buffer_Of(const Invocation_Record& record) {
    if (!Vorn::Invocation::Has_Flag(record, Invocation_Flag::SEND_BUFFER))
        return nullptr;
    return reinterpret_cast<std::uint8_t*>(static_cast<std::uintptr_t>(record.Buffer_Address));
}

} // namespace

namespace Vorn::Vetrum_Defects {

#if defined(VETRUM_SWAPS_FULL_WRITES)
void Defect(Invocation_Record& record) {
    if (record.Endpoint() != Vorn::Interfaces::Streams::Releasable_Writer::Write_Endpoint ||
        record.Buffer_Length != 4096)
        return;
    if (std::uint8_t* bytes = Buffer_Of(record))
        std::swap(bytes[0], bytes[1]);
}
#elif defined(VETRUM_LOSES)
void Defect(Invocation_Record& record) {
    if (record.Endpoint() != (VETRUM_LOSES))
        return;
    Vorn::Server::Drop_Sent_Caps(record, 0);
    if (record.Reply_Cap != 0) {
        Invocation_Record reply;
        SC::Initialize_Reply(reply, record.Reply_Cap);
        SC::Invoke_Capability(reply);
    }
    // No endpoint and no reply cap: the loop drops the call.
    record.Reply_Cap = 0;
    record.Set_Endpoint(0);
}
#elif defined(VETRUM_GRANTS_WITHOUT_SUDO)
void Defect(Invocation_Record& record) {
    const int words = Vorn::Invocation::Sent_Word_Count(record);
    // The sudo word is the request's last.
    if (record.Endpoint() == Vorn::Interfaces::Users::Rights::Request_Endpoint && words > 0)
        record.Data[static_cast<std::size_t>(words - 1)] = 1;
}
#elif defined(VETRUM_CHANGES_QUERY_IDS)
void Defect(Invocation_Record& record) {
    if (record.Endpoint() != Vorn::Interfaces::Network::Datagram::Send_Endpoint ||
        record.Buffer_Length == 0)
        return;
    if (std::uint8_t* bytes = Buffer_Of(record))
        bytes[0] ^= 1;
}
#else
#error "a defect copy of a server names its defect"
#endif

} // namespace Vorn::Vetrum_Defects
