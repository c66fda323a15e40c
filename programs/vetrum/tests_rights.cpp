// The rights test: a broker of its own and two users, each with a home directory of its own,
// in the program's own bank. The first failed check ends the test with its reason.
#include "programs/vetrum/tests_rights.hpp"

#include <cstdint>
#include <string>
#include <string_view>

#include "library/interfaces/files/writable_directory_client.hpp"
#include "library/interfaces/objects.hpp"
#include "library/interfaces/processes/launch_client.hpp"
#include "library/interfaces/time/clock_client.hpp"
#include "library/interfaces/users/rights_admin_client.hpp"
#include "library/interfaces/users/rights_client.hpp"
#include "library/interfaces/users/user_client.hpp"
#include "library/kernel/system_calls.hpp"
#include "library/kernel/system_calls_own_bank.hpp"
#include "library/launch/command_line_launch_client.hpp"
#include "library/runtime/standard_streams.hpp"
#include "programs/vetrum/tests_files.hpp"
#include "programs/vetrum/tests_output.hpp"
#include "programs/vetrum/tests_registry.hpp"
#include "programs/vetrum/tests_users.hpp"

namespace Vorn::Tests::Rights {

namespace {

namespace SC = System_Calls;
namespace Launching = Command_Line::Launch_Client;
namespace Users_I = Interfaces::Users;
using Files::Closing;
using Interfaces::Objects::Invocation_Error;
using Invocation::Cap;
using Invocation::Word;
using Rights_Client = Users_I::Rights::Client::Rights_Client;
using Rights_Admin_Client = Users_I::Rights_Admin::Client::Rights_Admin_Client;
using User_Client = Users_I::User::Client::User_Client;
using Clock_Client = Interfaces::Time::Clock::Client::Clock_Client;

constexpr std::string_view First_Name = "ada";
constexpr std::string_view Second_Name = "bob";
constexpr std::string_view Role = "Clock_Admin_Service";
constexpr std::string_view Policy = "time";
constexpr Word Sudo = 1;
constexpr Word No_Sudo = 0;

bool Fail(std::string_view reason) {
    Output::Put(": ");
    Output::Put(reason);
    return false;
}

// Whether the request gave a cap; a cap it gave is deleted.
bool Granted(Rights_Client& rights, User_Client& user, std::string_view role, Word sudo) {
    const Users_I::Rights::Grant grant = rights.Request(user, role, sudo);
    if (grant.Role == 0)
        return false;
    SC::Delete_Cap(grant.Role);
    return true;
}

struct Broker {
    Closing<Rights_Client> Rights;
    Closing<Rights_Admin_Client> Admin;
};

// The broker's launch call; false when it did not answer with its two interfaces.
bool Start_Broker(Cap launch, Broker& broker) {
    Launching::Launch_Request request;
    Launching::Start(request, launch);
    Launching::Add_Cap(request, "Caps.Create_Endpoint", Registry::Create_Endpoint());
    Launching::Add_Cap(request, "Streams.Standard_Output", Standard_Streams::Standard_Output());
    Launching::Add_Cap(request, "Time.Clock_Admin_Service", Registry::Clock_Cap());
    try {
        Launching::Launch(request);
    } catch (const Invocation_Error&) {
        return false;
    }
    const Cap rights = Launching::Result_Cap(request, 0);
    const Cap admin = Launching::Result_Cap(request, 1);
    broker.Rights.Initialize(rights);
    broker.Admin.Initialize(admin);
    return rights != 0 && admin != 0;
}

bool Grants(Broker& broker, User_Client& first, User_Client& second) {
    Rights_Client& rights = broker.Rights;
    if (Granted(rights, first, Role, Sudo))
        return Fail("a grant with no policy");
    if (broker.Admin.Allow(First_Name, Policy, 3) != 0)
        return Fail("a mode that doesn't exist");
    if (broker.Admin.Allow(First_Name, Policy, 1) != 1)
        return Fail("cannot set a policy");
    if (Granted(rights, first, Role, No_Sudo))
        return Fail("a grant without sudo");
    if (Granted(rights, second, Role, Sudo))
        return Fail("a grant to another user");
    if (Granted(rights, first, "No_Such_Role", Sudo))
        return Fail("a grant of a role that doesn't exist");

    const Users_I::Rights::Grant grant = rights.Request(first, Role, Sudo);
    Closing<Clock_Client> clock(grant.Role);
    if (grant.Number == 0 || grant.Role == 0)
        return Fail("no grant under sudo");
    const std::uint64_t reading = clock.Monotonic();
    if (reading == 0)
        return Fail("the grant does not reach the clock");
    rights.Finish(second, grant.Number);
    if (clock.Monotonic() < reading)
        return Fail("another user ended the grant");
    rights.Finish(first, grant.Number);
    try {
        clock.Monotonic();
    } catch (const Invocation_Error&) {
        return true;
    }
    return Fail("the grant works after it was finished");
}

} // namespace

bool Rights_Test() {
    Interfaces::Processes::Launch::Client::Launch_Client& launcher = Registry::Launcher("rights");
    Output::Put("Rights test");
    if (Registry::Clock_Cap() == 0)
        return Fail("no clock");
    const Files::Held_Cap launch(launcher.Launch_Command(SC::Own_Bank::Cap()));
    if (launch.Get() == 0)
        return Fail("cannot launch the broker");
    Broker broker;
    if (!Start_Broker(launch.Get(), broker))
        return Fail("the broker did not start");

    Closing<Interfaces::Files::Writable_Directory::Client::Writable_Directory_Client> first_home(
        Registry::Start_Directory_Server(0, 0));
    Closing<Interfaces::Files::Writable_Directory::Client::Writable_Directory_Client> second_home(
        Registry::Start_Directory_Server(0, 0));
    if (first_home.Get_Interface() == 0 || second_home.Get_Interface() == 0)
        return Fail("no directory server");
    Closing<User_Client> first(Users::Start_User(First_Name, first_home.Get_Interface(), 0));
    Closing<User_Client> second(Users::Start_User(Second_Name, second_home.Get_Interface(), 0));
    return Grants(broker, first, second);
}

} // namespace Vorn::Tests::Rights
