// The file, user and auth replace tests and their common replacement.
#include "programs/init/init_replacement_tests.hpp"

#include <array>
#include <string>

#include "library/interfaces/processes/replacement_client.hpp"
#include "library/interfaces/processes/replacer_client.hpp"
#include "library/interfaces/storage/bank_client.hpp"
#include "library/kernel/system_calls.hpp"
#include "programs/init/init_boot_modules.hpp"
#include "programs/init/init_restore_requests.hpp"
#include "programs/init/init_self_tests.hpp"
#include "programs/init/init_system_servers.hpp"
#include "programs/init/init_users.hpp"

namespace Vorn::Init::Replacement_Tests {

namespace SC = Vorn::System_Calls;
namespace Replacer_Client = Vorn::Interfaces::Processes::Replacer::Client;
namespace Replacement_Client = Vorn::Interfaces::Processes::Replacement::Client;
namespace Bank_Client = Vorn::Interfaces::Storage::Bank::Client;
using Self_Tests::Cap_Role;
using Self_Tests::Word_Role;

namespace {

bool Poll_Ready(Replacement_Client::Replacement_Client& replacement) {
    for (int poll = 0; poll < Ready_Polls; ++poll) {
        const bool ready = Replacement_Client::Ready(replacement);
        if (Replacement_Client::Last_Call_Failed())
            return false;
        if (ready)
            return true;
    }
    return false;
}

// The replacement once it is ready: the new version's launch in its bank, allowed, and the
// launch call; then the replacement's result once it is ready again.
bool Replace(Replacement_Client::Replacement_Client& replacement, Cap running, Cap command,
             int result_caps) {
    if (!Poll_Ready(replacement))
        return false;
    Bank_Client::Bank_Client bank = Replacement_Client::Bank(replacement);
    const bool have_bank = !Replacement_Client::Last_Call_Failed() && bank.Interface != 0;
    const Cap launch = have_bank ? Self_Tests::Create_Launch(command, bank.Interface) : 0;
    Bank_Client::Close(bank);
    if (launch == 0)
        return false;
    Replacement_Client::Allow(replacement, launch);
    if (Replacement_Client::Last_Call_Failed())
        return SC::Delete_Cap(launch), false;
    const std::array roles{Cap_Role{"Previous", running}};
    const Self_Tests::Launched launched =
        Self_Tests::Send_Launch(launch, roles, std::span<const Word_Role>{}, result_caps);
    Self_Tests::Delete_Results(launched);
    if (!launched.Ok || !Poll_Ready(replacement))
        return false;
    const bool committed = Replacement_Client::Commit(replacement);
    return !Replacement_Client::Last_Call_Failed() && committed;
}

const Restore_Requests::Handed_Over& Handed() {
    return Restore_Requests::Kept();
}

Cap Replacer() {
    return Boot_Modules::Kept().Mem_Replacer;
}

// A holder launched with the four roles the replace tests give it, awaiting its caps.
Self_Tests::Launched Launch_Holder(Cap command, int result_caps) {
    const std::array roles{Cap_Role{"Caps.Create_Endpoint", Kernel_Caps::Create_Endpoint},
                           Cap_Role{"Streams.Standard_Output", Default_Stream()},
                           Cap_Role{"Commands.Find_Command", Handed().Commands},
                           Cap_Role{"Caps.Cap_Set_Service", Handed().Cap_Set_Server}};
    return Self_Tests::Send_Launch(Self_Tests::Create_Launch(command, 0), roles,
                                   std::span<const Word_Role>{}, result_caps);
}

} // namespace

bool Launch_Replacement(Cap replacer, Cap running, Cap command, int result_caps) {
    if (replacer == 0 || running == 0 || command == 0)
        return false;
    Replacer_Client::Replacer_Client client{};
    Replacer_Client::Initialize(client, replacer);
    Replacement_Client::Replacement_Client replacement =
        Replacer_Client::Replace_Process(client, running);
    const bool started = !Replacer_Client::Last_Call_Failed() && replacement.Interface != 0;
    client.Interface = 0; // the Replacer stays init's
    Replacer_Client::Close(client);
    if (!started) {
        Replacement_Client::Close(replacement);
        return false;
    }
    const bool replaced = Replace(replacement, running, command, result_caps);
    Replacement_Client::Release_And_Close(replacement);
    return replaced;
}

bool File_Replace_Test() {
    const Cap tavrin = System_Servers::Find_Command("Tavrin");
    const Cap file = System_Servers::Find_Command("file");
    bool passed = false;
    if (tavrin != 0 && file != 0 && Replacer() != 0 && Handed().Cap_Set_Server != 0) {
        const Self_Tests::Launched holder = Launch_Holder(tavrin, 1);
        passed = holder.Ok && Launch_Replacement(Replacer(), holder.Results[0], file, 2);
        Self_Tests::Delete_Results(holder);
    }
    SC::Delete_Cap(tavrin);
    SC::Delete_Cap(file);
    return passed;
}

bool User_Replace_Test() {
    const Cap nimbrel = System_Servers::Find_Command("Nimbrel");
    const Cap user = System_Servers::Find_Command("user");
    const Cap directory = System_Servers::Find_Command("directory");
    bool passed = false;
    if (nimbrel != 0 && user != 0 && directory != 0) {
        const Self_Tests::Launched holder = Launch_Holder(nimbrel, 2);
        passed = holder.Ok && Launch_Replacement(Replacer(), holder.Results[0], user, 2) &&
                 Launch_Replacement(Replacer(), holder.Results[1], directory, 2);
        Self_Tests::Delete_Results(holder);
    }
    for (const Cap cap : {nimbrel, user, directory})
        SC::Delete_Cap(cap);
    return passed;
}

bool Auth_Replace_Test(std::string_view name, std::string_view password) {
    const Cap auth_command = System_Servers::Find_Command("auth");
    const bool replaced =
        Launch_Replacement(Replacer(), System_Servers::Kept().Auth_Replacement, auth_command, 3);
    SC::Delete_Cap(auth_command);
    if (!replaced)
        return false;
    const Cap auth = System_Servers::Kept().Auth;
    std::string wrong(password);
    wrong += 'x';
    return Users::Check_Login(auth, name, password) && !Users::Check_Login(auth, name, wrong);
}

} // namespace Vorn::Init::Replacement_Tests
