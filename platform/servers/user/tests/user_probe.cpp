// The probe of the user program's test: a user started as the self tests start one, its name,
// home, first process and sessions, then a new version taking it over through the Replacer,
// after which the caps made before reach it. The launch call brings the user's launcher, a home
// directory, the launcher standing for the command shell, the cap set server, the
// create-endpoint cap and the Replacer.
#include <string>

#include "library/interfaces/caps/bank_constructor_client.hpp"
#include "library/interfaces/core/user_client.hpp"
#include "library/interfaces/files/kinded_writable_directory_client.hpp"
#include "library/interfaces/files/writable_directory_client.hpp"
#include "library/interfaces/processes/launch_client.hpp"
#include "library/interfaces/processes/replaceable_client.hpp"
#include "library/interfaces/storage/bank_client.hpp"
#include "library/interfaces/users/user_client.hpp"
#include "library/kernel/system_calls.hpp"
#include "library/kernel/system_calls_own_bank.hpp"
#include "platform/servers/replacer/hand_over.hpp"
#include "testing/standins/standin_probe.hpp"

namespace {

namespace SC = Vorn::System_Calls;
namespace I = Vorn::Interfaces;
using namespace Vorn::Testing::Standin_Probe;

// Runs the checks in order on one user. They share its home directory and its bank, so the file
// made by the first check is still there in the last.
void Run(Cap user_launcher_cap, Cap home_cap, Cap shell_cap, Cap cap_sets, Cap replacer) {
    I::Processes::Launch::Client::Launch_Client user_launcher(user_launcher_cap), shell(shell_cap);
    I::Files::Writable_Directory::Client::Writable_Directory_Client home(home_cap);
    I::Storage::Bank::Client::Bank_Client own(SC::Own_Bank::Cap());
    // The user gets a bank of its own below the probe's, so the usage read from it later leaves
    // out what the probe takes from its own bank.
    I::Storage::Bank::Client::Bank_Client users_bank = own.Create_Sub_Bank(0, 0);

    Vorn::Core::User_Client::Results first;
    try {
        const Cap first_launch = user_launcher.Launch_Command(own.Bank_Cap());
        first = Vorn::Core::User_Client::Launch(first_launch, SC::Create_Endpoint_Capability(),
                                                cap_sets, "test", home_cap, users_bank.Bank_Cap(),
                                                shell_cap, 0, 0);
    } catch (const std::exception& failure) {
        // The checks below all need a running user, so a failed start is reported once and ends
        // the run.
        Result("a user starts", false, failure.what());
        return;
    }
    I::Users::User::Client::User_Client user(first.User);

    Check("the user answers its name, its home and its first process", [&](std::string& what) {
        const std::string name = user.Name();
        // The file is made through the directory the user hands out and looked up through the
        // probe's own cap, which shows that both reach the same directory.
        I::Files::Writable_Directory::Client::Writable_Directory_Client through =
            user.Home_Directory();
        through.Create_File(".orvelrc").Close();
        // The count of 1 expected below holds only if the home was empty before this check.
        const auto entries = home.Entry_Count();
        const auto found = home.Find_Entry(".orvelrc");
        I::Processes::Launch::Client::Launch_Client first_process = user.First_Process();
        const std::string metadata = first_process.Metadata();
        what = name + " " + std::to_string(entries) + " " + std::to_string(found) + " [" +
               metadata + "]";
        // The metadata must not be empty, or two launchers that both answer nothing would pass as
        // the same one.
        return name == "test" && entries == 1 && found == 1 && !metadata.empty() &&
               metadata == shell.Metadata();
    });
    Check("a session's storage comes from the user's bank and goes back with it",
          [&](std::string& what) {
              // Usage is read three times: before the session, while it holds storage, and after
              // it is destroyed. Count_2 must rise in between, and both counts must come back to
              // their first values.
              const auto before = users_bank.Get_Usage();
              I::Storage::Bank::Client::Bank_Client session = user.New_Session();
              session.Reserve_Storage(4096).Close();
              const auto during = users_bank.Get_Usage();
              // Destroy gives the storage back and has to come before the last reading; Close only
              // lets go of this client's cap.
              session.Destroy();
              session.Close();
              const auto after = users_bank.Get_Usage();
              what = std::to_string(before.Count_1) + "/" + std::to_string(before.Count_2) + " " +
                     std::to_string(during.Count_1) + "/" + std::to_string(during.Count_2) + " " +
                     std::to_string(after.Count_1) + "/" + std::to_string(after.Count_2);
              return during.Count_2 > before.Count_2 && after.Count_1 == before.Count_1 &&
                     after.Count_2 == before.Count_2;
          });
    // The name and the bank are given and only the home is null, so the missing home alone causes
    // the refusal. The text looked for is the one the user program throws from its Run, carried
    // back to the launcher.
    Check("a user without a home is refused", [&](std::string& what) {
        const Cap launch = user_launcher.Launch_Command(own.Bank_Cap());
        what = Failure([&] {
            Vorn::Core::User_Client::Launch(launch, SC::Create_Endpoint_Capability(), cap_sets,
                                            "nobody", 0, users_bank.Bank_Cap(), shell_cap, 0, 0);
        });
        SC::Delete_Cap(launch);
        return what.find("a user needs a name, a home directory and a bank") != std::string::npos;
    });
    Check("a new version takes the user over", [&](std::string& what) {
        // Opened before the hand-over, so that the check can show a session of the old version
        // still works under the new one.
        I::Storage::Bank::Client::Bank_Client session = user.New_Session();
        const auto outcome = Vorn::Replacer_Hand_Over::Hand_Over(
            replacer, first.Control, user_launcher_cap, [&](Cap launch) {
                // Apart from the control cap of the running version, everything is null or empty.
                // The new version must take its name from the saved state and its caps from the
                // version it replaces, or it would refuse to start.
                Vorn::Core::User_Client::Launch(launch, 0, 0, "", 0, 0, 0, first.Control, 0);
            });
        if (!outcome.Committed) {
            what = outcome.Failure;
            return false;
        }
        // The cap made before the hand-over reaches the new version now.
        I::Users::User::Client::User_Client& taken = user;
        // The launch above gave an empty name, so "test" can only have come over with the state.
        const std::string name = taken.Name();
        I::Files::Writable_Directory::Client::Writable_Directory_Client through =
            taken.Home_Directory();
        through.Create_File("after").Close();
        const auto found = home.Find_Entry("after");
        I::Storage::Bank::Client::Bank_Client later = taken.New_Session();
        // A sub-bank made in the old session shows that the session's bank outlived the hand-over;
        // the later session shows that the user's bank still gives new ones.
        I::Storage::Bank::Client::Bank_Client inside = session.Create_Sub_Bank(0, 0);
        what = name + " " + std::to_string(found);
        const bool ok = name == "test" && found != 0 && later.Get_Interface() != 0 &&
                        inside.Get_Interface() != 0;
        // The inner bank goes before the session it was made in, as destroying the session would
        // take it along.
        inside.Destroy();
        later.Destroy();
        session.Destroy();
        return ok;
    });
}

} // namespace

int main() {
    const Launch_Call call = Receive_Launch_Call();
    // The caps are taken by position, so their count is checked before any is indexed.
    if (call.Caps.size() == 6) {
        // The create-endpoint cap must be in use before Run, which passes it on to the users it
        // launches.
        SC::Use_Capabilities(call.Caps[4], 0, 0, 0);
        Run(call.Caps[0], call.Caps[1], call.Caps[2], call.Caps[3], call.Caps[5]);
    } else {
        Result("launch", false, std::to_string(call.Caps.size()) + " caps");
    }
    // Reached on both paths, so a wrong launch call also ends with a report.
    Finish(call);
}
