// Nimbrel's holder.
#include "programs/nimbrel/home_holder.hpp"

#include <memory>
#include <string>

#include "library/interfaces/commands/lookup_client.hpp"
#include "library/interfaces/core/directory_client.hpp"
#include "library/interfaces/core/user_client.hpp"
#include "library/interfaces/files/writable_directory_client.hpp"
#include "library/interfaces/processes/launch_client.hpp"
#include "library/interfaces/processes/restorable_server.hpp"
#include "library/interfaces/storage/bank_client.hpp"
#include "library/interfaces/users/user_client.hpp"
#include "library/kernel/system_calls.hpp"
#include "library/kernel/system_calls_own_bank.hpp"
#include "library/server/server.hpp"
#include "programs/holder_output/holder_output.hpp"

namespace Vorn::Home_Holder {

namespace {

namespace SC = System_Calls;
namespace Restorable = Interfaces::Processes::Restorable;
using Holder_Output::Put_Line;
using Interfaces::Objects::Invocation_Error;
using Interfaces::Storage::Bank::Client::Bank_Client;

// Sets up a user with a home directory, one file in it and an open session, then serves an object
// that is told of restores. Hold fills held_user and old_session, which Check later uses to see
// whether the user still answers, printing one line with the outcome. Hold must therefore finish
// before a restore arrives, since Check dereferences both without testing them.
Vorn::Server::Server_Context context;
std::unique_ptr<Interfaces::Users::User::Client::User_Client> held_user;
std::unique_ptr<Bank_Client> old_session;
bool restored_once = false;

void Check() {
    const std::string name = held_user->Name();
    Interfaces::Files::Writable_Directory::Client::Writable_Directory_Client home =
        held_user->Home_Directory();
    auto file = home.Get_Writable_File(1);
    // Matches what Hold left there: the file "before" as entry 1, created and closed with nothing
    // written to it.
    const bool home_ok =
        home.Find_Entry("before") == 1 && home.Entry_Name(1) == "before" && file.Size() == 0;
    file.Close();
    home.Close();
    Bank_Client fresh = held_user->New_Session();
    // The old session is tested by asking it for a sub bank, since holding its capability alone
    // does not show that it still works.
    Bank_Client sub = old_session->Create_Sub_Bank(0, 0);
    const bool fresh_ok = fresh.Get_Interface() != 0;
    const bool sub_ok = sub.Get_Interface() != 0;
    if (name == "hold" && home_ok && fresh_ok && sub_ok) {
        Put_Line("nimbrel: restored: the replaced user has its name, home directory and sessions");
    } else {
        // The failure line names each part that failed, so one run can report several.
        std::string line = "nimbrel: FAIL: restored: name \"" + name + "\"";
        if (!home_ok)
            line += ", no file in the home directory";
        if (!fresh_ok)
            line += ", no new session";
        if (!sub_ok)
            line += ", the old session is gone";
        Put_Line(line);
    }
    // Only banks that were really obtained are destroyed, while both clients are closed either
    // way.
    if (sub_ok)
        sub.Destroy();
    if (fresh_ok)
        fresh.Destroy();
    sub.Close();
    fresh.Close();
}

class Holder_Object final : public Restorable::Server::Restorable_Interface {
  public:
    Invocation::Cap Restorable_Cap() override {
        return Restorable::Server::Cap_Of(context, *this, Restorable::Restorable_Interface);
    }
    void Restored() override {
        if (restored_once)
            return;
        // Set before the check, so a check that fails is not repeated on a later restore either.
        restored_once = true;
        try {
            Check();
        } catch (const Invocation_Error&) {
            // A failed call becomes a printed line instead of leaving Restored as an exception.
            Put_Line("nimbrel: FAIL: restored: a call to the user failed");
        }
    }
};

Holder_Object holder;

} // namespace

Controls Hold(Invocation::Cap find_command, Invocation::Cap cap_set_service) {
    Restorable::Server::Attach(context, holder);
    Interfaces::Commands::Lookup::Client::Lookup_Client finder(find_command);
    Bank_Client own(SC::Own_Bank::Cap());
    // The directory and the user are both launched from this one sub bank, and the user is handed
    // it as well.
    Bank_Client bank = own.Create_Sub_Bank(0, 0);
    Interfaces::Processes::Launch::Client::Launch_Client file = finder.Find("file");
    Interfaces::Processes::Launch::Client::Launch_Client directory = finder.Find("directory");
    Interfaces::Processes::Launch::Client::Launch_Client user = finder.Find("user");
    Interfaces::Processes::Launch::Client::Launch_Client shell = finder.Find("orvel");

    const Invocation::Cap home_launch = directory.Launch_Command(bank.Bank_Cap());
    if (home_launch == 0)
        throw Invocation_Error("no home directory");
    const auto home = Core::Directory_Client::Launch(home_launch, SC::Create_Endpoint_Capability(),
                                                     cap_set_service, 0, file.Get_Interface(),
                                                     directory.Get_Interface(), 0, 0, 0);
    SC::Delete_Cap(home_launch);
    // Other may be 0, and then there is nothing to delete.
    if (home.Other != 0)
        SC::Delete_Cap(home.Other);
    Interfaces::Files::Writable_Directory::Client::Writable_Directory_Client home_directory(
        home.Directory);
    // Check looks for this name at entry 1, so it has to be the first file made in the directory.
    auto before = home_directory.Create_File("before");
    if (before.Get_Interface() == 0)
        throw Invocation_Error("no file in the home directory");
    before.Close();

    const Invocation::Cap user_launch = user.Launch_Command(bank.Bank_Cap());
    // The user gets the name "hold" and the directory made above, the same two things that Check
    // compares after the restore.
    const auto started = Core::User_Client::Launch(user_launch, SC::Create_Endpoint_Capability(),
                                                   cap_set_service, "hold", home.Directory,
                                                   bank.Bank_Cap(), shell.Get_Interface(), 0, 0);
    SC::Delete_Cap(user_launch);
    held_user = std::make_unique<Interfaces::Users::User::Client::User_Client>(started.User);
    // The session's capability is taken from the temporary client and kept in one that lasts until
    // Check.
    old_session = std::make_unique<Bank_Client>(held_user->New_Session().Get_Interface());
    Put_Line("nimbrel: holding a user with a home directory and a session");
    // The user's control comes first, as in Controls; both have the same type, so swapping them
    // would still compile.
    return {started.Control, home.Control};
}

void Serve() {
    // Serve is declared noreturn, so Start_Server must not come back.
    Vorn::Server::Start_Server(context);
}

} // namespace Vorn::Home_Holder
