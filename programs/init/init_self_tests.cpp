// The check lines, kernel calls, launches and probe reads of init's tests.
#include "programs/init/init_self_tests.hpp"

#include <algorithm>

#include "library/interfaces/common/named_client.hpp"
#include "library/interfaces/modules/store_bank_client.hpp"
#include "library/interfaces/processes/launch_client.hpp"
#include "library/kernel/system_calls.hpp"
#include "library/launch/launch_calls.hpp"
#include "programs/init/init_cap_requests.hpp"
#include "programs/init/init_restore_requests.hpp"

namespace Vorn::Init::Self_Tests {

namespace SC = Vorn::System_Calls;
namespace Inv = Vorn::Invocation;
namespace Launch_Client = Vorn::Interfaces::Processes::Launch::Client;
namespace Named_Client = Vorn::Interfaces::Common::Named::Client;
namespace Bank_Client = Vorn::Interfaces::Modules::Store_Bank::Client;
using Entry_Kind = Vorn::Launch_Manifests::Entry_Kind;

namespace {

// A launch call carries at most this many caps (in parts of 4) and 8 words.
constexpr std::size_t Max_Launch_Caps = 24;

} // namespace

// Returns the result of this check alone, while the running verdict stays false after the first
// failure no matter what passes later.
bool Checks::Check(std::string_view text, bool passed) {
    Put_Line({test_, text, passed ? ": ok\n" : ": FAIL\n"});
    passed_ = passed_ && passed;
    return passed;
}

// The kernel call named by the second cap makes a new cap from the first. The original stays with
// the caller, who also owns the result; 0 means there was nothing to derive from or the call
// failed.
Cap Derive(Cap cap, Cap derive_cap) {
    if (cap == 0)
        return 0;
    Invocation_Record record;
    SC::Initialize_Send(record, derive_cap);
    SC::Send_Cap(record, cap);
    SC::Receive_Caps(record, 1);
    SC::Invoke_Capability(record);
    if (Inv::Failed(record) || Inv::Sent_Cap_Count(record) < 1)
        return 0;
    return record.Caps[0];
}

// Enters the kernel with a hand-filled record so that the test can see whether the deletion was
// accepted.
bool Delete_With_Flag(Cap cap) {
    Invocation_Record record{};
    record.Capability = cap;
    record.Control = Inv::Delete_Control;
    SC::Enter_Kernel(record);
    return !Inv::Failed(record);
}

// The answer is written only on success, so the caller's variable keeps its old value after a
// failure. Null is allowed when just the outcome matters.
bool Kernel_Call(Cap kernel_cap, std::initializer_list<Cap> caps, Word* answer) {
    Invocation_Record record;
    SC::Initialize_Send(record, kernel_cap);
    for (const Cap cap : caps)
        SC::Send_Cap(record, cap);
    SC::Receive_Words(record, 1);
    SC::Invoke_Capability(record);
    if (Inv::Failed(record))
        return false;
    if (answer != nullptr)
        *answer = SC::Get_Word_32(record, 0);
    return true;
}

Cap Find_Through(Cap find, std::string_view program) {
    if (find == 0)
        return 0;
    Invocation_Record record;
    SC::Initialize_Send(record, find);
    SC::Send_Text(record, program);
    SC::Receive_Caps(record, 1);
    SC::Invoke_Capability(record);
    if (Inv::Failed(record) || Inv::Sent_Cap_Count(record) < 1)
        return 0;
    return record.Caps[0];
}

// Tests a find cap by a real lookup; the cap it brings is deleted at once and only its presence
// counts.
bool Works(Cap find) {
    const Cap found = Find_Through(find, "Vetrum");
    SC::Delete_Cap(found);
    return found != 0;
}

Cap Create_Launch(Cap command, Cap bank) {
    if (command == 0)
        return 0;
    Launch_Client::Launch_Client client{};
    Launch_Client::Initialize(client, command);
    const Cap launch = Launch_Client::Launch_Command(client, bank);
    // The status is taken before Close, which is a client call of its own.
    const bool made = !Launch_Client::Last_Call_Failed() && launch != 0;
    client.Interface = 0; // the command stays the caller's
    Launch_Client::Close(client);
    if (!made) {
        SC::Delete_Cap(launch);
        return 0;
    }
    return launch;
}

// Uses up the launch cap on every path, including the early refusal, so callers must not delete or
// reuse it. Names travel in the manifest and values in the record, matched by their order.
Launched Send_Launch(Cap launch, std::span<const Cap_Role> caps, std::span<const Word_Role> words,
                     int result_caps) {
    Launched launched;
    if (launch == 0 || caps.size() > Max_Launch_Caps || words.size() > Inv::Max_Words) {
        SC::Delete_Cap(launch);
        return launched;
    }
    std::array<Cap, Max_Launch_Caps> values{};
    // The manifest is collected in shared state, so entries left from an earlier launch would
    // otherwise be sent with this one.
    Vorn::Launch_Calls::Clear();
    for (std::size_t i = 0; i < caps.size(); ++i) {
        Vorn::Launch_Calls::Add(Entry_Kind::CAP_ENTRY, caps[i].Name);
        values[i] = caps[i].Value;
    }
    Invocation_Record record;
    SC::Initialize_Send(record, launch);
    SC::Send_Caps(record, std::span<const Cap>(values.data(), caps.size()));
    for (const Word_Role& word : words)
        Vorn::Launch_Calls::Send_Word(record, word.Name, word.Value);
    // Goes last because each cap and word above adds its entry to the manifest first.
    Vorn::Launch_Calls::Send_Manifest(record);
    SC::Receive_Words(record, 1);
    if (result_caps > 0)
        SC::Receive_Caps(record, std::min<int>(result_caps, Inv::Max_Caps));
    SC::Invoke_Capability(record);
    SC::Delete_Cap(launch);
    if (Inv::Failed(record))
        return launched;
    SC::Copy_Received_Caps(record, 0, launched.Results);
    // Success needs a word in the answer and that word must be 0. An invocation that succeeds but
    // returns no word counts as a failed launch.
    launched.Ok =
        Inv::Has_Flag(record, Inv::Invocation_Flag::SEND_WORDS) && SC::Get_Word_32(record, 0) == 0;
    if (!launched.Ok) {
        // Any caps that came with a refused launch are dropped here, so callers only have to
        // delete results when Ok is set.
        Delete_Results(launched);
        launched.Results = {};
    }
    return launched;
}

// The command cap is needed only to make the launch cap and is deleted right after, before the
// outcome is checked.
Launched Launch(std::string_view program, Cap bank, std::span<const Cap_Role> caps,
                std::span<const Word_Role> words, int result_caps) {
    const Cap command = Find_Through(Restore_Requests::Kept().Find, program);
    const Cap launch = Create_Launch(command, bank);
    SC::Delete_Cap(command);
    if (launch == 0)
        return {};
    return Send_Launch(launch, caps, words, result_caps);
}

void Delete_Results(const Launched& launched) {
    for (const Cap cap : launched.Results)
        SC::Delete_Cap(cap);
}

// A launch cap that could not be made is passed on as 0, which Send_Launch turns into a result
// that is not Ok. The returned service cap belongs to the caller.
Cap Launch_Probe(Cap ystrel, Cap bank, Word number, Cap target) {
    const std::array caps{Cap_Role{"Caps.Create_Endpoint", Kernel_Caps::Create_Endpoint},
                          Cap_Role{"Target", target}};
    const std::array words{Word_Role{"Number", number}};
    const Launched launched = Send_Launch(Create_Launch(ystrel, bank), caps, words, 1);
    if (!launched.Ok)
        return 0;
    return launched.Results[0];
}

Probe_Reading Read_Probe(Cap service) {
    Probe_Reading reading;
    if (service == 0)
        return reading;
    Named_Client::Named_Client client{};
    Named_Client::Initialize(client, service);
    reading.Text = Named_Client::Name(client);
    // Read before the client is closed, so it describes the Name call.
    reading.Failed = Named_Client::Last_Call_Failed();
    client.Interface = 0; // the service stays the caller's
    Named_Client::Close(client);
    return reading;
}

Cap Create_Test_Bank(std::uint64_t limit, Word size) {
    return Cap_Requests::Create_Bank(limit, size);
}

// Unlike in Read_Probe, the interface is not cleared before Close, so the bank cap goes with the
// client and the caller must not use it again.
void Destroy_Bank(Cap bank) {
    if (bank == 0)
        return;
    Bank_Client::Store_Bank_Client client{};
    Bank_Client::Initialize(client, bank);
    Bank_Client::Destroy(client);
    Bank_Client::Close(client);
}

} // namespace Vorn::Init::Self_Tests
