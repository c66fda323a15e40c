// A hand-over through the Replacer (hand_over.hpp).
#include "platform/servers/replacer/hand_over.hpp"

#include "library/interfaces/objects.hpp"
#include "library/interfaces/processes/launch_client.hpp"
#include "library/interfaces/processes/replacement_client.hpp"
#include "library/interfaces/processes/replacer_client.hpp"
#include "library/interfaces/storage/bank_client.hpp"
#include "library/kernel/system_calls.hpp"

namespace Vorn::Replacer_Hand_Over {

namespace {

namespace P = Interfaces::Processes;

// The wait is bounded by a number of calls, not by time: Ready is asked at most Polls times, and
// false means that none of them answered true. An error raised by Ready goes on to the caller.
template <typename Replacement> bool Wait_Ready(Replacement& replacement) {
    for (int i = 0; i < Polls; ++i)
        if (replacement.Ready())
            return true;
    return false;
}

} // namespace

Outcome Hand_Over(Cap replacer, Cap control, Cap launcher,
                  const std::function<void(Cap launch_cap)>& launch) {
    Outcome outcome;
    P::Replacer::Client::Replacer_Client the_replacer(replacer);
    Cap replacement_cap = 0;
    try {
        P::Replacement::Client::Replacement_Client answered = the_replacer.Replace_Process(control);
        replacement_cap = answered.Get_Interface();
        // Takes the cap out of the temporary client before that client ends, so that
        // replacement_cap stays usable below.
        answered.Initialize(0);
    } catch (const Interfaces::Objects::Invocation_Error&) {
    }
    // The replacer cap belongs to the caller, so the client lets go of it here, whether or not
    // Replace_Process raised an error.
    the_replacer.Initialize(0);
    P::Replacement::Client::Replacement_Client replacement(replacement_cap);
    // Null stands both for a Replace_Process that raised an error and for one that answered
    // without a cap.
    if (replacement.Get_Interface() == 0) {
        outcome.Failure = "no replacement";
        return outcome;
    }
    try {
        Interfaces::Storage::Bank::Client::Bank_Client bank = replacement.Bank();
        const bool ready = Wait_Ready(replacement);
        P::Launch::Client::Launch_Client program(launcher);
        // No process is made while the old version is not ready. As launch_cap is 0 in that case
        // too, ready has to be tested first below to tell the two failures apart.
        const Cap launch_cap = ready ? program.Launch_Command(bank.Get_Interface()) : 0;
        program.Initialize(0);
        bank.Close();
        if (!ready) {
            outcome.Failure = "the old version is never ready";
        } else if (launch_cap == 0) {
            outcome.Failure = "the new version did not launch";
        } else {
            replacement.Allow(launch_cap);
            bool launched = false;
            // A refusal is caught here and not by the outer handler, so the launch cap is still
            // deleted and the replacement still released in the ordinary way.
            try {
                launch(launch_cap);
                launched = true;
            } catch (const Interfaces::Objects::Invocation_Error&) {
                outcome.Failure = "the new version refused";
            }
            System_Calls::Delete_Cap(launch_cap);
            if (launched) {
                // Commit is asked only after Ready has answered true again; a wait that runs out
                // and a Commit that answers false give the same failure.
                outcome.Committed = Wait_Ready(replacement) && replacement.Commit();
                if (!outcome.Committed)
                    outcome.Failure = "the replacement did not commit";
            }
        }
        replacement.Release_And_Close();
    } catch (const Interfaces::Objects::Invocation_Error& failure) {
        outcome.Committed = false;
        outcome.Failure = failure.what();
        // Close and not Release_And_Close, as the release may be the very call that raised.
        replacement.Close();
    }
    return outcome;
}

} // namespace Vorn::Replacer_Hand_Over
