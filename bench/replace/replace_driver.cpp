// The program bench_replace runs: it starts Calden fresh and has it answer one call, and it
// replaces a Calden that holds 1,000 held calls and has 10,000 caps to its objects in this
// program's table, by a new version through the Replacer, in turns. It calls the mark cap just
// before and just after each timed part (word 0 what begins or ends), so the host times them.
// Words: the number of turns. Caps: the Replacer, a Processes.Launch of calden, the cap-set
// service, create-endpoint, a bank, kernel caps 30 and 31 (hold and release), the mark cap. It
// answers with the number of failed turns and the first failed step.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "library/interfaces/common/named_client.hpp"
#include "library/interfaces/core/calden_client.hpp"
#include "library/interfaces/objects.hpp"
#include "library/interfaces/processes/launch_client.hpp"
#include "library/interfaces/processes/replacement_client.hpp"
#include "library/interfaces/processes/replacer_client.hpp"
#include "library/interfaces/storage/bank_client.hpp"
#include "library/kernel/invocation.hpp"
#include "library/kernel/system_calls.hpp"
#include "testing/standins/standin_probe.hpp"

namespace {

namespace SC = Vorn::System_Calls;
namespace P = Vorn::Interfaces::Processes;
using Vorn::Invocation::Cap;
using Vorn::Invocation::Invocation_Flag;
using Vorn::Invocation::Invocation_Record;
using Vorn::Invocation::Word;
using Bank = Vorn::Interfaces::Storage::Bank::Client::Bank_Client;

constexpr int Held_Calls = 1000;
constexpr int Object_Caps = 10000;
constexpr int Polls = 100000;

enum Given : int { Replacer, Calden, Cap_Sets, Create_Endpoint, Test_Bank, Hold, Release, Marker };
// What a mark says: a fresh start begins or ends, a replacement begins or ends.
enum Mark_Word : Word { Fresh_Begin = 1, Fresh_End, Replace_Begin, Replace_End };

std::vector<Cap> caps;
Word failures = 0, first_failure = 0;

void Mark(Mark_Word what) {
    Invocation_Record record;
    SC::Initialize_Send(record, caps[Marker]);
    SC::Send_Word(record, what);
    SC::Invoke_Capability(record);
}

void Fail(Word step) {
    if (failures++ == 0)
        first_failure = step;
}

// The kernel cap invoked with the cap, as init invokes kernel caps 30 and 31.
void Kernel_Call(Cap kernel_cap, Cap target) {
    Invocation_Record record;
    SC::Initialize_Send(record, kernel_cap);
    SC::Send_Cap(record, target);
    SC::Receive_Words(record, 1);
    SC::Invoke_Capability(record);
    if (Vorn::Invocation::Failed(record))
        Fail(90);
}

Cap New_Process(Cap bank) {
    P::Launch::Client::Launch_Client launcher(caps[Calden]);
    const Cap launch = launcher.Launch_Command(bank);
    launcher.Initialize(0);
    return launch;
}

std::string Name_Of(Cap served) {
    Vorn::Interfaces::Common::Named::Client::Named_Client named(served);
    std::string name = named.Name();
    named.Initialize(0);
    return name;
}

void Fresh_Turn(Cap bank) {
    Mark(Fresh_Begin);
    const Cap launch = New_Process(bank);
    const auto calden = Vorn::Core::Calden_Client::Launch(launch, caps[Create_Endpoint],
                                                          caps[Cap_Sets], "fresh", 0, 0, 0);
    const std::string name = Name_Of(calden.Served);
    Mark(Fresh_End);
    if (name != "fresh 0")
        Fail(1);
}

bool Wait_Ready(P::Replacement::Client::Replacement_Client& replacement) {
    for (int i = 0; i < Polls; ++i)
        if (replacement.Ready())
            return true;
    return false;
}

void Replace_Turn(Cap bank) {
    const Cap launch = New_Process(bank);
    const auto old = Vorn::Core::Calden_Client::Launch(launch, caps[Create_Endpoint],
                                                       caps[Cap_Sets], "bench", 0, 0, 0);
    // Caps to its objects: each page is four method caps of its held-call object.
    std::vector<Cap> object_caps;
    object_caps.reserve(Object_Caps);
    while (object_caps.size() < Object_Caps) {
        std::array<Cap, 4> page{};
        SC::Get_Page(old.Held, 0, page);
        object_caps.insert(object_caps.end(), page.begin(), page.end());
    }
    std::array<Cap, 1> name_method{};
    SC::Get_Page(old.Served, Vorn::Interfaces::Common::Named::Name_Slot, name_method);
    // The calls it holds: Name calls that came while its calls were held (kernel cap 30). Their
    // callers do not wait; the new version answers them.
    Kernel_Call(caps[Hold], old.Served);
    for (int i = 0; i < Held_Calls; ++i) {
        Invocation_Record call;
        SC::Initialize_Send(call, name_method[0]);
        Vorn::Invocation::Clear_Flag(call, Invocation_Flag::BLOCK);
        SC::Invoke_Capability(call);
    }

    Mark(Replace_Begin);
    P::Replacer::Client::Replacer_Client replacer(caps[Replacer]);
    P::Replacement::Client::Replacement_Client replacement = replacer.Replace_Process(old.Control);
    replacer.Initialize(0);
    // Held by the replacement now, which lets the take-over's own calls through.
    Kernel_Call(caps[Release], old.Served);
    bool committed = false;
    if (Wait_Ready(replacement)) {
        Bank new_bank = replacement.Bank();
        const Cap new_launch = New_Process(new_bank.Get_Interface());
        replacement.Allow(new_launch);
        Vorn::Core::Calden_Client::Launch(new_launch, 0, 0, "new", 0, old.Control, 0);
        committed = Wait_Ready(replacement) && replacement.Commit();
        new_bank.Close();
    }
    Mark(Replace_End);
    if (!committed)
        Fail(2);
    // The new version answered the held calls first, then this one.
    else if (Name_Of(old.Served) != "bench " + std::to_string(Held_Calls))
        Fail(3);
    replacement.Release_And_Close();
    for (const Cap cap : object_caps)
        SC::Delete_Cap(cap);
}

} // namespace

int main() {
    using namespace Vorn::Testing::Standin_Probe;
    const Launch_Call call = Receive_Launch_Call();
    caps = call.Caps;
    caps.resize(Marker + 1, 0);
    SC::Use_Capabilities(caps[Create_Endpoint], 0, 0, 0);
    const Word turns = call.Words.empty() ? 0 : call.Words[0];
    Bank test_bank(caps[Test_Bank]);
    for (Word turn = 0; turn < turns; ++turn) {
        try {
            Bank fresh = test_bank.Create_Sub_Bank(0, 0);
            Fresh_Turn(fresh.Get_Interface());
            fresh.Destroy();
            fresh.Close();
            Bank replaced = test_bank.Create_Sub_Bank(0, 0);
            Replace_Turn(replaced.Get_Interface());
            replaced.Destroy();
            replaced.Close();
        } catch (const Vorn::Interfaces::Objects::Invocation_Error&) {
            Fail(4);
        }
    }
    test_bank.Initialize(0);
    Invocation_Record reply;
    SC::Initialize_Reply(reply, call.Reply_Cap);
    SC::Send_Word(reply, failures);
    SC::Send_Word(reply, first_failure);
    SC::Invoke_Capability(reply);
    SC::exit(0);
}
