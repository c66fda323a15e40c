// The probe of auth's test: users made and logged in as init and the auth replace test do, their
// homes, the refusals, and a new version of auth taking the users over through the Replacer,
// after which the caps made before reach it. The launch call brings auth's launcher, the command
// finder, the kinds registry, the cap set server, the clock, the create-endpoint cap and the
// Replacer.
#include <string>

#include "library/interfaces/commands/lookup_client.hpp"
#include "library/interfaces/core/auth_client.hpp"
#include "library/interfaces/files/kind_registry_client.hpp"
#include "library/interfaces/files/kinded_writable_directory_client.hpp"
#include "library/interfaces/files/writable_directory_client.hpp"
#include "library/interfaces/processes/launch_client.hpp"
#include "library/interfaces/records/sequence.hpp"
#include "library/interfaces/storage/bank_client.hpp"
#include "library/interfaces/users/auth_admin_client.hpp"
#include "library/interfaces/users/auth_client.hpp"
#include "library/interfaces/users/user_client.hpp"
#include "library/kernel/system_calls.hpp"
#include "library/kernel/system_calls_own_bank.hpp"
#include "platform/servers/replacer/hand_over.hpp"
#include "testing/standins/standin_probe.hpp"

namespace {

namespace SC = Vorn::System_Calls;
namespace I = Vorn::Interfaces;
using namespace Vorn::Testing::Standin_Probe;

// The same id goes to the registry with the records launcher and to Create_File_Of_Kind for the
// "scores" file, so both ends must use this one constant.
constexpr std::uint64_t Records_Kind = I::Records::Sequence::Sequence_Interface;

// The checks share one auth and build on each other: the first makes ada, the next counts on that
// name being taken, and the home, session and hand-over checks all log in as her. Reordering them
// changes what they prove.
void Run(Cap auth_launcher_cap, Cap finder_cap, Cap registry_cap, Cap cap_sets, Cap clock,
         Cap replacer) {
    I::Processes::Launch::Client::Launch_Client auth_launcher(auth_launcher_cap);
    I::Commands::Lookup::Client::Lookup_Client finder(finder_cap);
    I::Files::Kind_Registry::Client::Kind_Registry_Client registry(registry_cap);
    I::Processes::Launch::Client::Launch_Client records = finder.Find("records");
    registry.Add_Kind(Records_Kind, records);

    const Cap first_launch = auth_launcher.Launch_Command(SC::Own_Bank::Cap());
    const auto first =
        Vorn::Core::Auth_Client::Launch(first_launch, SC::Create_Endpoint_Capability(), finder_cap,
                                        cap_sets, clock, registry.Kind_Table_Cap(), 0, 0);
    I::Users::Auth::Client::Auth_Client auth(first.Auth);
    I::Users::Auth_Admin::Client::Auth_Admin_Client admin(first.Auth_Admin);

    // Reduces a login or a new user to yes or no. An interface of 0 means refused; a user that was
    // given is closed here, so callers must not need it afterwards.
    const auto has_cap = [](I::Users::User::Client::User_Client&& user) {
        const bool got = user.Get_Interface() != 0;
        if (got)
            user.Close();
        return got;
    };
    // One string carries both names and both refusals. If the wrong password were accepted, it
    // would read "ada ada 10" and show which part failed.
    Check("a new user logs in with its password and no other", [&](std::string& what) {
        I::Users::User::Client::User_Client ada = admin.New_User("ada", "plinth");
        const std::string name = ada.Get_Interface() != 0 ? ada.Name() : "none";
        I::Users::User::Client::User_Client in = auth.Login("ada", "plinth");
        const std::string logged = in.Get_Interface() != 0 ? in.Name() : "none";
        const bool wrong = has_cap(auth.Login("ada", "plinthx"));
        const bool nobody = has_cap(auth.Login("nobody", "plinth"));
        what = name + " " + logged + " " + std::to_string(wrong) + std::to_string(nobody);
        return what == "ada ada 00";
    });
    Check("names and passwords that break the rules make no user", [&](std::string& what) {
        // Each row adds one mark, '-' for refused and '+' for made, so the position of a '+' names
        // the row. The first row is refused for its name, since ada exists already. The explicit
        // length 3 gives the string a, b and the control character 1.
        for (const auto& [name, password] :
             std::initializer_list<std::pair<std::string, std::string>>{
                 {"ada", "quilt"},
                 {"", "x"},
                 {"a b", "x"},
                 {std::string(65, 'n'), "x"},
                 {std::string("ab\x01", 3), "x"},
                 {"carl", ""},
                 {"carl", std::string(200, 'p')}})
            what += has_cap(admin.New_User(name, password)) ? '+' : '-';
        return what == "-------";
    });
    Check("a user's home makes files and record files", [&](std::string& what) {
        I::Users::User::Client::User_Client ada = auth.Login("ada", "plinth");
        I::Files::Writable_Directory::Client::Writable_Directory_Client home = ada.Home_Directory();
        home.Create_File(".orvelrc").Close();
        // A second client over the same directory cap: the plain file made through home and the
        // record file made through kinded land in one directory, which is why the count below is
        // 2.
        I::Files::Kinded_Writable_Directory::Client::Kinded_Writable_Directory_Client kinded(
            home.Get_Interface());
        // Only whether a cap came back is kept, so a refused record file shows as "scores 0" in
        // the report.
        const bool scores = kinded.Create_File_Of_Kind("scores", Records_Kind).Get_Interface() != 0;
        what = std::to_string(kinded.Entry_Count()) + " entries, scores " + std::to_string(scores);
        return kinded.Entry_Count() == 2 && scores;
    });
    // What a client holds before the hand-over: a user and a session bank of it.
    I::Users::User::Client::User_Client ada = auth.Login("ada", "plinth");
    I::Storage::Bank::Client::Bank_Client session = ada.New_Session();
    // The callback receives the launch cap for the new version and starts it with one cap of
    // substance, the control cap of the running version. The other arguments are 0, unlike in the
    // first launch.
    const auto outcome = Vorn::Replacer_Hand_Over::Hand_Over(
        replacer, first.Control, auth_launcher_cap, [&](Cap launch) {
            Vorn::Core::Auth_Client::Launch(launch, 0, 0, 0, 0, 0, first.Control, 0);
        });
    Check("a new version of auth keeps the users and their passwords", [&](std::string& what) {
        // Without a commit the new version is not in charge, so the check reports the hand-over's
        // own failure text and leaves the logins out.
        if (!outcome.Committed) {
            what = outcome.Failure;
            return false;
        }
        // Through the caps made before the hand-over, which reach the new version now.
        const bool right = has_cap(auth.Login("ada", "plinth"));
        const bool wrong = has_cap(auth.Login("ada", "bleak"));
        // The name is taken but the password is new, so a refusal here shows that ada's name was
        // carried over. Bob then shows that new users can still be made, giving "1001" in all.
        const bool twice = has_cap(admin.New_User("ada", "quilt"));
        const bool bob = has_cap(admin.New_User("bob", "plinth"));
        what = std::to_string(right) + std::to_string(wrong) + std::to_string(twice) +
               std::to_string(bob);
        return what == "1001";
    });
    Check("a user and a session made before the hand-over go on", [&](std::string& what) {
        // The session bank was fetched before the hand-over, so a sub-bank from it shows that the
        // old cap still works and not merely that a new session can be had.
        I::Storage::Bank::Client::Bank_Client sub = session.Create_Sub_Bank(0, 0);
        what = ada.Name() + (sub.Get_Interface() != 0 ? " with a sub-bank" : "");
        const bool ok = ada.Name() == "ada" && sub.Get_Interface() != 0;
        // Only a sub-bank that was really made is destroyed; an interface of 0 has nothing behind
        // it to call.
        if (sub.Get_Interface() != 0)
            sub.Destroy();
        return ok;
    });
}

} // namespace

int main() {
    const Launch_Call call = Receive_Launch_Call();
    // The caps are taken by position, in the order auth_test.cpp lists them. Position 5, the
    // create-endpoint cap, goes to the system call layer before Run, which asks for it when
    // launching auth; that is why Run's last argument is position 6.
    if (call.Caps.size() == 7) {
        SC::Use_Capabilities(call.Caps[5], 0, 0, 0);
        Run(call.Caps[0], call.Caps[1], call.Caps[2], call.Caps[3], call.Caps[4], call.Caps[6]);
    } else {
        // A wrong number of caps becomes one failed result, so the test sees a cause. Finish is
        // reached on both paths.
        Result("launch", false, std::to_string(call.Caps.size()) + " caps");
    }
    Finish(call);
}
