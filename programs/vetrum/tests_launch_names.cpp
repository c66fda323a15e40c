// The launch names test: three launches of Calden and Ystrel in a sub-bank of its own. Each
// failed check writes its reason and the test goes on.
#include "programs/vetrum/tests_launch_names.hpp"

#include <exception>
#include <string>
#include <string_view>

#include "library/interfaces/common/named_client.hpp"
#include "library/interfaces/objects.hpp"
#include "library/interfaces/processes/launch_client.hpp"
#include "library/interfaces/storage/bank_client.hpp"
#include "library/kernel/system_calls.hpp"
#include "library/launch/command_line_launch_client.hpp"
#include "programs/vetrum/tests_files.hpp"
#include "programs/vetrum/tests_output.hpp"
#include "programs/vetrum/tests_registry.hpp"

namespace Vorn::Tests::Launch_Names {

namespace {

namespace Launching = Command_Line::Launch_Client;
using Files::Closing;
using Interfaces::Objects::Invocation_Error;
using Invocation::Cap;
using Bank = Interfaces::Storage::Bank::Client::Bank_Client;
using Launch_Client = Interfaces::Processes::Launch::Client::Launch_Client;
using Named = Interfaces::Common::Named::Client::Named_Client;

// Shared by the three checks below. Launch_Names_Test sets it back to true at its start, since a
// failure in one run would otherwise carry over into the next.
bool ok = true;

// The message is the reason for a failure and is written only when the condition is false, so
// callers can build it from what they got without testing first.
void Check(std::string_view message, bool condition) {
    if (condition)
        return;
    Output::Put(": ");
    Output::Put(message);
    ok = false;
}

// The caps a launch answered with that the test does not keep.
void Delete_Results(const Launching::Launch_Request& request) {
    // Cap 0 marks a slot without a result and is passed over.
    for (int index = 0; index < 4; ++index)
        if (const Cap cap = Launching::Result_Cap(request, index); cap != 0)
            System_Calls::Delete_Cap(cap);
}

// Gives the declared names in odd letter case and out of order, mixed with two undeclared ones.
// The launch must go through, and the served object's name shows that the string under NAME was
// bound.
void Unknown_Names(Launch_Client& calden, Bank& sub_bank) {
    try {
        Launching::Launch_Request request;
        Launching::Start(request, calden.Launch_Command(sub_bank.Get_Interface()));
        Launching::Add_String(request, "NAME", "named launch");
        Launching::Add_Cap(request, "Vorn.Tests.Unknown_Role", Registry::Clock_Cap());
        Launching::Add_Natural(request, "Unknown_Word", 7);
        Launching::Add_Cap(request, "caps.cap_set_service", Registry::Cap_Set_Constructor_Cap());
        Launching::Add_Cap(request, "Caps.Create_Endpoint", Registry::Create_Endpoint());
        Launching::Launch(request);
        std::string name;
        {
            // The served object; closing the client deletes its cap.
            Closing<Named> named(Launching::Result_Cap(request, 0));
            // Starts at 1 because named owns the cap in slot 0; deleting that one here as well
            // would delete it twice.
            for (int index = 1; index < 4; ++index)
                if (const Cap cap = Launching::Result_Cap(request, index); cap != 0)
                    System_Calls::Delete_Cap(cap);
            // The other caps are gone by now, so if this call is refused only the first is left,
            // and Closing drops it on the way out.
            name = named.Name();
        }
        // The expected text is the string given under NAME, "named launch", followed by " 0".
        Check("names out of order: got '" + name + "'", name == "named launch 0");
    } catch (const Invocation_Error& error) {
        // A refusal of any call above becomes one failed check, so the other two launches are
        // still tried.
        Check(std::string("unknown names: ") + error.what(), false);
    }
}

// Name and name differ only in case, so they count as one name given twice and the launch must be
// refused.
void Repeated_Name(Launch_Client& calden, Bank& sub_bank) {
    Launching::Launch_Request request;
    Launching::Start(request, calden.Launch_Command(sub_bank.Get_Interface()));
    Launching::Add_Cap(request, "Caps.Create_Endpoint", Registry::Create_Endpoint());
    Launching::Add_Cap(request, "Caps.Cap_Set_Service", Registry::Cap_Set_Constructor_Cap());
    Launching::Add_String(request, "Name", "first");
    Launching::Add_String(request, "name", "second");
    // Only the launch is inside the try: an error while the request is built leaves the function
    // and isn't mistaken for the expected refusal.
    try {
        Launching::Launch(request);
        Delete_Results(request);
        Check("a repeated name was accepted", false);
    } catch (const Invocation_Error& error) {
        const std::string_view message = error.what();
        Check("repeated name: " + std::string(message),
              message.find("twice") != std::string_view::npos);
    }
}

// Target is given as cap 0 and Number is left out. The message is compared whole, so a refusal
// that names Target instead fails the check.
void Missing_Argument(Launch_Client& ystrel, Bank& sub_bank) {
    Launching::Launch_Request request;
    Launching::Start(request, ystrel.Launch_Command(sub_bank.Get_Interface()));
    Launching::Add_Cap(request, "Caps.Create_Endpoint", Registry::Create_Endpoint());
    Launching::Add_Cap(request, "Target", 0);
    try {
        Launching::Launch(request);
        Delete_Results(request);
        Check("a missing argument was accepted", false);
    } catch (const Invocation_Error& error) {
        const std::string_view message = error.what();
        Check("missing argument: " + std::string(message), message == "missing argument Number");
    }
}

} // namespace

bool Launch_Names_Test() {
    Output::Put("Launch names test");
    // Both launches of Calden pass this cap, so without it the whole test is skipped, and a skip
    // counts as passed.
    if (Registry::Cap_Set_Constructor_Cap() == 0) {
        Output::Put(" (skipped: no cap set server)");
        return true;
    }
    ok = true;
    try {
        Closing<Bank> sub_bank(Registry::Own_Bank().Create_Sub_Bank(0, 0).Get_Interface());
        Launch_Client& calden = Registry::Launcher("calden");
        Launch_Client& ystrel = Registry::Launcher("ystrel");
        Unknown_Names(calden, sub_bank);
        Repeated_Name(calden, sub_bank);
        Missing_Argument(ystrel, sub_bank);
        // Ends the processes made in it.
        sub_bank.Destroy();
        return ok;
    } catch (const std::exception& error) {
        // Reached by errors that the three checks let through, such as a refused sub-bank or
        // launch command; the test then fails whatever ok holds.
        Output::Put(": raised ");
        Output::Put(error.what());
        return false;
    }
}

} // namespace Vorn::Tests::Launch_Names
