// The probe of the rights broker's test: the rights self test's steps against a broker the
// probe starts, with two users of the user program. The launch call brings the rights and user
// launchers, two home directories, the clock's administration, the cap set server and the
// create-endpoint cap.
#include <string>

#include "library/interfaces/core/user_client.hpp"
#include "library/interfaces/processes/launch_client.hpp"
#include "library/interfaces/time/clock_client.hpp"
#include "library/interfaces/users/rights_admin_client.hpp"
#include "library/interfaces/users/rights_client.hpp"
#include "library/interfaces/users/user_client.hpp"
#include "library/kernel/system_calls.hpp"
#include "library/kernel/system_calls_own_bank.hpp"
#include "library/launch/command_line_launch_client.hpp"
#include "testing/standins/standin_probe.hpp"

namespace {

namespace SC = Vorn::System_Calls;
namespace LC = Vorn::Command_Line::Launch_Client;
namespace I = Vorn::Interfaces;
using namespace Vorn::Testing::Standin_Probe;

// Launches one user program and returns the cap of its user, which the caller then holds. The cap
// of the launch command serves this one launch and is deleted before returning.
Cap Start_User(I::Processes::Launch::Client::Launch_Client& launcher, std::string_view name,
               Cap home, Cap cap_sets) {
    const Cap launch = launcher.Launch_Command(SC::Own_Bank::Cap());
    const auto user =
        Vorn::Core::User_Client::Launch(launch, SC::Create_Endpoint_Capability(), cap_sets, name,
                                        home, SC::Own_Bank::Cap(), launcher.Get_Interface(), 0, 0);
    SC::Delete_Cap(launch);
    return user.User;
}

// The three checks share one broker and run in order, because policies carry over: ada gets "time"
// in the first check and needs it in the second, while bob must stay without a policy until the
// third.
void Run(Cap rights_launcher_cap, Cap user_launcher_cap, Cap first_home, Cap second_home, Cap admin,
         Cap cap_sets) {
    I::Processes::Launch::Client::Launch_Client rights_launcher(rights_launcher_cap),
        users(user_launcher_cap);
    LC::Launch_Request start;
    LC::Start(start, rights_launcher.Launch_Command(SC::Own_Bank::Cap()));
    LC::Add_Cap(start, "Caps.Create_Endpoint", SC::Create_Endpoint_Capability());
    LC::Add_Cap(start, "Time.Clock_Admin_Service", admin);
    LC::Launch(start);
    // Results are taken by position: 0 is the rights cap, 1 the cap that sets policies.
    I::Users::Rights::Client::Rights_Client rights(LC::Result_Cap(start, 0));
    I::Users::Rights_Admin::Client::Rights_Admin_Client policy(LC::Result_Cap(start, 1));
    I::Users::User::Client::User_Client ada(Start_User(users, "ada", first_home, cap_sets));
    I::Users::User::Client::User_Client bob(Start_User(users, "bob", second_home, cap_sets));

    // Tells only whether a role cap came back. The cap is deleted at once, but the grant is not
    // finished here.
    const auto granted = [&](I::Users::User::Client::User_Client& user, std::string_view role,
                             Word sudo) {
        const auto grant = rights.Request(user, role, sudo);
        if (grant.Role != 0)
            SC::Delete_Cap(grant.Role);
        return grant.Role != 0;
    };
    // Each digit is one answer, in the order asked, and only the third, the valid Allow, may be 1.
    // The first request must precede that Allow. The requests without sudo and for an unknown role
    // must follow it, so that they are refused for their own reason and not for lack of a policy.
    Check("nothing is granted without a policy, without sudo, to another user or for no role",
          [&](std::string& what) {
              const bool no_policy = granted(ada, "Clock_Admin_Service", 1);
              const Word mode_3 = policy.Allow("ada", "time", 3);
              const Word mode_1 = policy.Allow("ada", "time", 1);
              const Word unknown_policy = policy.Allow("ada", "no_such_policy", 1);
              const bool no_sudo = granted(ada, "Clock_Admin_Service", 0);
              const bool other = granted(bob, "Clock_Admin_Service", 1);
              const bool no_role = granted(ada, "No_Such_Role", 1);
              what = std::to_string(no_policy) + std::to_string(mode_3) + std::to_string(mode_1) +
                     std::to_string(unknown_policy) + std::to_string(no_sudo) +
                     std::to_string(other) + std::to_string(no_role);
              return what == "0010000";
          });
    // Refused requests return before the broker counts up, so ada's grant here is number 1; 0
    // would mean no grant.
    Check("a grant reaches the clock until its user finishes it", [&](std::string& what) {
        const auto grant = rights.Request(ada, "Clock_Admin_Service", 1);
        I::Time::Clock::Client::Clock_Client clock(grant.Role);
        const std::uint64_t first = clock.Monotonic();
        // The broker compares the grant's owner with the caller's name, so bob's attempt returns
        // quietly and the clock must still answer.
        rights.Finish(bob, grant.Number);
        const std::uint64_t second = clock.Monotonic();
        rights.Finish(ada, grant.Number);
        // The cap is still held after ada's Finish; it is the broker's object behind it that now
        // refuses the call.
        const std::string after = Failure([&] { clock.Monotonic(); });
        what = std::to_string(grant.Number) + " " + std::to_string(first) + " " +
               std::to_string(second) + " " + after;
        clock.Close();
        return grant.Number != 0 && first != 0 && second >= first &&
               after == "Time.Clock.Monotonic";
    });
    // Bob has only "*" here, so the grant rests on it alone, and the middle 0 shows that it does
    // not replace sudo.
    Check("the policy * allows every role, as init sets it", [&](std::string& what) {
        const Word set = policy.Allow("bob", "*", 1);
        const bool without = granted(bob, "Clock_Admin_Service", 0);
        const bool with = granted(bob, "Clock_Admin_Service", 1);
        what = std::to_string(set) + std::to_string(without) + std::to_string(with);
        return what == "101";
    });
}

} // namespace

int main() {
    const Launch_Call call = Receive_Launch_Call();
    if (call.Caps.size() == 7) {
        // Must come before Run, which passes the create-endpoint cap on to the programs it
        // launches.
        SC::Use_Capabilities(call.Caps[6], 0, 0, 0);
        Run(call.Caps[0], call.Caps[1], call.Caps[2], call.Caps[3], call.Caps[4], call.Caps[5]);
    } else {
        // With any other number of caps nothing is launched, and the count is reported as a failed
        // result.
        Result("launch", false, std::to_string(call.Caps.size()) + " caps");
    }
    Finish(call);
}
