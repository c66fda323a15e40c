// The process tests: a destroyed probe stops answering and its launcher gave no more than a
// Process_Control cap; a destroyed bank ends the file server made in it; and probes are
// started until the system gives no more, then ended, after which a start works again.
#include "programs/vetrum/tests_processes.hpp"

#include <array>
#include <cstdint>
#include <string>

#include "library/interfaces/common/named_client.hpp"
#include "library/interfaces/files/writable_file_client.hpp"
#include "library/interfaces/objects.hpp"
#include "library/interfaces/processes/process_control.hpp"
#include "library/interfaces/processes/process_control_client.hpp"
#include "library/interfaces/storage/bank_client.hpp"
#include "library/interfaces/stubs.hpp"
#include "library/kernel/system_calls.hpp"
#include "library/kernel/system_calls_own_bank.hpp"
#include "programs/vetrum/tests_files.hpp"
#include "programs/vetrum/tests_output.hpp"
#include "programs/vetrum/tests_registry.hpp"

namespace Vorn::Tests::Processes {

namespace {

namespace SC = System_Calls;
using Invocation::Cap;
namespace PC = Interfaces::Processes::Process_Control;
using Files::Closing;
using Interfaces::Objects::Invocation_Error;
using Bank = Interfaces::Storage::Bank::Client::Bank_Client;
using Named = Interfaces::Common::Named::Client::Named_Client;
using Control = PC::Client::Process_Control_Client;
using Writable_File = Interfaces::Files::Writable_File::Client::Writable_File_Client;

constexpr int Most_Probes = 300;

bool Fail(std::string_view reason) {
    Output::Put(": ");
    Output::Put(reason);
    return false;
}

// Whether the cap gives the method cap of the slot, as a client's open asks for it (words 0,
// the slot and a count of 1): it answers when the reply carries no error. A cap that comes back
// is deleted at once.
bool Answers(Cap cap, int slot) {
    Invocation::Invocation_Record record;
    SC::Initialize_Send(record, cap);
    SC::Send_Word(record, 0);
    SC::Send_Word(record, static_cast<Invocation::Word>(slot));
    SC::Send_Word(record, 1);
    SC::Receive_Caps(record, 1);
    SC::Invoke_Capability(record);
    if (Invocation::Failed(record))
        return false;
    if (const Cap got = Interfaces::Stubs::Result_Cap(record, 0); got != 0)
        SC::Delete_Cap(got);
    return true;
}

// A probe launched in the program's own bank: its Process_Control client, on no cap when no
// process was made.
void Start_Probe(Control& probe) {
    Control started = Registry::Launcher("rindle").Launch(SC::Own_Bank::Cap());
    probe.Initialize(started.Get_Interface());
}

} // namespace

bool End_Process_Test() {
    Closing<Control> probe;
    Start_Probe(probe);
    Output::Put("End process test");
    Closing<Named> named(probe.Published_Interface());
    if (named.Name() != "probe")
        return Fail("the probe doesn't work");
    if (!Answers(probe.Get_Interface(), PC::Get_Object_Id_Slot) ||
        Answers(probe.Get_Interface(), PC::Process_Control_Method_Count))
        return Fail("the launcher holds more than a Process_Control cap");
    probe.Destroy();
    try {
        const std::string name = named.Name();
        Output::Put(" " + name);
        return Fail("the probe answers after its process ended");
    } catch (const Invocation_Error&) {
        return true;
    }
}

bool Bank_End_Test() {
    Output::Put("Bank end test");
    if (SC::Own_Bank::Cap() == 0)
        return Fail("no bank of its own");
    Closing<Bank> sub_bank(Registry::Own_Bank().Create_Sub_Bank(0, 0).Get_Interface());
    Closing<Writable_File> file(Registry::Start_File_Server(sub_bank.Get_Interface()));
    if (file.Get_Interface() == 0)
        return Fail("no file server");
    Files::Append_String(file, "hello");
    if (file.Size() != 5)
        return Fail("the file doesn't work");
    sub_bank.Destroy();
    try {
        const std::uint64_t size = file.Size();
        Output::Put(Output::Image(static_cast<std::int64_t>(size)));
        return Fail("the file answers after its bank was destroyed");
    } catch (const Invocation_Error&) {
        return true;
    }
}

bool Process_Limit_Test() {
    Output::Put("Process limit test");
    std::array<Closing<Control>, Most_Probes> probes;
    int started = 0;
    try {
        while (started < Most_Probes) {
            Start_Probe(probes[static_cast<std::size_t>(started)]);
            if (probes[static_cast<std::size_t>(started)].Get_Interface() == 0)
                break;
            ++started;
        }
    } catch (...) {
        // A launch that raised: the probes started so far are ended before the driver reports.
        for (int i = 0; i < started; ++i)
            probes[static_cast<std::size_t>(i)].Destroy();
        throw;
    }
    Output::Put(":" + Output::Image(started) + " probes");
    for (int i = 0; i < started; ++i)
        probes[static_cast<std::size_t>(i)].Destroy();
    if (started == Most_Probes)
        return Fail("never ran out of processes");
    Closing<Control> again;
    Start_Probe(again);
    if (again.Get_Interface() == 0)
        return Fail("no launch after ending the probes");
    again.Destroy();
    return true;
}

} // namespace Vorn::Tests::Processes
