// The user and session tests. Each stops at its first failed check with the reason.
#include "programs/vetrum/tests_users.hpp"

#include <cstdint>
#include <string>

#include "library/interfaces/core/user_client.hpp"
#include "library/interfaces/files/writable_directory_client.hpp"
#include "library/interfaces/files/writable_file_client.hpp"
#include "library/interfaces/objects.hpp"
#include "library/interfaces/processes/launch_client.hpp"
#include "library/interfaces/storage/bank_client.hpp"
#include "library/interfaces/users/user_client.hpp"
#include "library/kernel/system_calls.hpp"
#include "library/kernel/system_calls_own_bank.hpp"
#include "programs/vetrum/tests_files.hpp"
#include "programs/vetrum/tests_output.hpp"
#include "programs/vetrum/tests_registry.hpp"

namespace Vorn::Tests::Users {

namespace {

namespace SC = System_Calls;
using Files::Closing;
using Interfaces::Objects::Invocation_Error;
using Bank = Interfaces::Storage::Bank::Client::Bank_Client;
using Usage = Interfaces::Storage::Bank::Bank_Usage;
using Launch_Client = Interfaces::Processes::Launch::Client::Launch_Client;
using User_Client = Interfaces::Users::User::Client::User_Client;
using Writable_Directory = Interfaces::Files::Writable_Directory::Client::Writable_Directory_Client;
using Writable_File = Interfaces::Files::Writable_File::Client::Writable_File_Client;

bool Fail(std::string_view reason) {
    Output::Put(": ");
    Output::Put(reason);
    return false;
}

// A bank of 0 stands for the program's own bank.
Cap Bank_Or_Own(Cap bank) {
    return bank != 0 ? bank : SC::Own_Bank::Cap();
}

// The leading space keeps numbers apart when several are written one after another.
std::string Unsigned_Image(std::uint64_t value) {
    return " " + std::to_string(value);
}

// Shows that a session's storage is taken from the user's bank and given back when the session is
// destroyed. The bank's usage is read three times: before the session, while a file server runs in
// it, and after its end.
bool Session_Body(Bank& sub_bank) {
    Closing<Writable_Directory> home(Registry::Start_Directory_Server(0, 0));
    Closing<User_Client> user(
        Start_User("session", home.Get_Interface(), sub_bank.Get_Interface()));
    if (user.Get_Interface() == 0)
        return Fail("cannot launch a user");
    // Read after the user was launched, so that the user's own storage is in both this and the
    // last reading and only the session's can make a difference.
    const Usage before = sub_bank.Get_Usage();

    Closing<Bank> session(user.New_Session().Get_Interface());
    Closing<Writable_File> file(Registry::Start_File_Server(session.Get_Interface()));
    if (file.Get_Interface() == 0)
        return Fail("no file server");
    // Proves that the server works before the session ends; otherwise the raise expected later
    // would show nothing.
    Files::Append_String(file, "hello");
    if (file.Size() != 5)
        return Fail("the file doesn't work");

    const Usage during = sub_bank.Get_Usage();
    if (during.Count_2 <= before.Count_2)
        return Fail("the session's storage is not in the user's");

    session.Destroy();
    try {
        // Should raise. If it answers instead, the size goes into the output ahead of the reason.
        const std::uint64_t size = file.Size();
        Output::Put(Unsigned_Image(size));
        return Fail("the file answers after the session ended");
    } catch (const Invocation_Error&) {
        // The file's server was in the session's bank: it is gone.
    }

    const Usage after = sub_bank.Get_Usage();
    // Both counts must be back exactly where they were; otherwise all four are written, the two
    // from before first.
    if (after.Count_1 == before.Count_1 && after.Count_2 == before.Count_2)
        return true;
    Output::Put(Unsigned_Image(before.Count_1));
    Output::Put(Unsigned_Image(before.Count_2));
    Output::Put(Unsigned_Image(after.Count_1));
    Output::Put(Unsigned_Image(after.Count_2));
    return Fail("the session's storage was not released");
}

} // namespace

// Launches a user and returns its cap, or 0 when there is no launch cap. The control cap that
// comes with it is deleted here, so a caller that needs it calls Start_User_Version itself. The
// caller owns the cap returned.
Cap Start_User(std::string_view name, Cap home, Cap bank) {
    const Files::Held_Cap launch(Registry::Launcher("user").Launch_Command(Bank_Or_Own(bank)));
    if (launch.Get() == 0)
        return 0;
    const User_Version user = Start_User_Version(launch.Get(), name, home, bank, 0);
    SC::Delete_Cap(user.Control);
    return user.User;
}

// Two ways to launch. Without a previous version the new user gets an endpoint, its name, home,
// bank and shell. With one, only that cap is passed, and the name, home and bank given here are
// ignored. Both resulting caps go to the caller.
User_Version Start_User_Version(Cap launch_cap, std::string_view name, Cap home, Cap bank,
                                Cap previous) {
    Core::User_Client::Results results;
    if (previous == 0) {
        // The name is copied: the lookup of the shell's launcher may use the invoke buffer.
        const std::string kept(name);
        const Cap shell = Registry::Launcher_Cap("orvel");
        results = Core::User_Client::Launch(launch_cap, Registry::Create_Endpoint(),
                                            Registry::Cap_Set_Constructor_Cap(), kept, home,
                                            Bank_Or_Own(bank), shell, 0, 0);
    } else {
        results = Core::User_Client::Launch(launch_cap, 0, 0, "", 0, 0, 0, previous, 0);
    }
    return {results.User, results.Control};
}

// Checks that a user launched in the program's own bank has the name and home directory it was
// given, and that its first process is the shell.
bool User_Test() {
    Output::Put("User test");
    Closing<Writable_Directory> home(Registry::Start_Directory_Server(0, 0));
    Closing<User_Client> user(Start_User("test", home.Get_Interface(), 0));
    if (user.Get_Interface() == 0)
        return Fail("cannot launch a user");
    if (user.Name() != "test")
        return Fail("wrong name");
    {
        // The file is made through the directory the user hands out and then looked for through
        // the test's own cap: it shows up there only if both are the same directory.
        Closing<Writable_Directory> given(user.Home_Directory().Get_Interface());
        Closing<Writable_File> file(given.Create_File(".orvelrc").Get_Interface());
        if (file.Get_Interface() == 0)
            return Fail("cannot create a file in the home directory");
    }
    // The directory started out empty, so the file must be its only entry, number 1; anything else
    // put there would fail this too.
    if (home.Entry_Count() != 1 || home.Find_Entry(".orvelrc") != 1)
        return Fail("the home directory is not the one given");
    Closing<Launch_Client> first(user.First_Process().Get_Interface());
    const std::string metadata = first.Metadata();
    // The process is recognised by its metadata matching the launcher's. The check for empty keeps
    // two empty strings from counting as a match.
    if (metadata.empty() || metadata != Registry::Launcher("orvel").Metadata())
        return Fail("the first process is not orvel");
    return true;
}

bool Session_Test() {
    Closing<Bank> sub_bank(Registry::Own_Bank().Create_Sub_Bank(0, 0).Get_Interface());
    Output::Put("Session test");
    // The checks are in a function of their own so that its caps are closed before the sub-bank is
    // destroyed, and so that every return from it, passed or failed, leads to that.
    const bool result = Session_Body(sub_bank);
    sub_bank.Destroy();
    return result;
}

} // namespace Vorn::Tests::Users
