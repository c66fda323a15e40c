// Defects for Vetrum's server tests to find, linked into test-only copies of the file, records,
// directory and kinds servers (build/tests/defects, never installed). The server's receive
// hook is wrapped with --wrap: after the server's own hook, one kind of call is answered as if
// it had been served and is then dropped unserved, or its request is changed before it is
// served. The copy is built with one of:
//   VETRUM_LOSES=endpoint        calls of that method are answered with success, unserved
//   VETRUM_KNOWS_EVERY_KIND      a kinds table that gives the file launcher for any kind it
//                                does not hold
#include <cstdint>

#include "library/interfaces/common/transactional.hpp"
#include "library/interfaces/files/kind_table.hpp"
#include "library/interfaces/files/writable_directory.hpp"
#include "library/interfaces/records/sequence_version.hpp"
#include "library/interfaces/text/transactional_lines.hpp"
#include "library/kernel/system_calls.hpp"
#include "library/server/server.hpp"

namespace {

namespace SC = Vorn::System_Calls;
using Vorn::Invocation::Invocation_Record;
using Vorn::Server::Receive_Hook_Procedure;
using Vorn::Server::Server_Context;

Receive_Hook_Procedure server_hook = nullptr;

#if defined(VETRUM_LOSES)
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
#elif defined(VETRUM_KNOWS_EVERY_KIND)
constexpr std::uint64_t File_Kind = 0x4ACC'E8F3'FBF5'47EF;
constexpr std::uint64_t Records_Kind = 0x5CC8'A3B0'E92C'239B;

void Defect(Invocation_Record& record) {
    if (record.Endpoint() != Vorn::Interfaces::Files::Kind_Table::Launch_For_Endpoint)
        return;
    const std::uint64_t kind = std::uint64_t{record.Data[0]} | std::uint64_t{record.Data[1]} << 32;
    if (kind == File_Kind || kind == Records_Kind)
        return;
    record.Data[0] = static_cast<std::uint32_t>(File_Kind);
    record.Data[1] = static_cast<std::uint32_t>(File_Kind >> 32);
}
#else
#error "a defect copy of a server names its defect"
#endif

void Hook(Invocation_Record& record) {
    if (server_hook != nullptr)
        server_hook(record);
    Defect(record);
}

} // namespace

// The names are the ones the linker's --wrap gives the wrapped function and the real one.
// NOLINTBEGIN(bugprone-reserved-identifier)
extern "C" void
__real__ZN4Vorn6Server16Set_Receive_HookERNS0_14Server_ContextEPFvRNS_10Invocation17Invocation_RecordEE(
    Server_Context& context, Receive_Hook_Procedure hook);

extern "C" void
__wrap__ZN4Vorn6Server16Set_Receive_HookERNS0_14Server_ContextEPFvRNS_10Invocation17Invocation_RecordEE(
    Server_Context& context, Receive_Hook_Procedure hook) {
    server_hook = hook;
    __real__ZN4Vorn6Server16Set_Receive_HookERNS0_14Server_ContextEPFvRNS_10Invocation17Invocation_RecordEE(
        context, Hook);
}
// NOLINTEND(bugprone-reserved-identifier)
