// Tests.Replacement: the replace file, directory, auth, kinds and user tests. Each starts a
// server in a sub-bank, makes clients of it, hands the running server over to a new version of
// the same program through mem's Replacer, and checks through the clients made before that
// everything goes on. A failed check writes its reason and the test goes on; an invocation error
// not caught more closely ends the test's work with its "a call to ... failed" text.
#include <array>
#include <functional>
#include <stdexcept>
#include <string>

#include "library/interfaces/core/auth_client.hpp"
#include "library/interfaces/core/kinds_client.hpp"
#include "library/interfaces/files/directory_client.hpp"
#include "library/interfaces/files/file_client.hpp"
#include "library/interfaces/files/kind_registry_client.hpp"
#include "library/interfaces/files/kind_table_client.hpp"
#include "library/interfaces/files/kinded_writable_directory_client.hpp"
#include "library/interfaces/files/transactional_writable_file_client.hpp"
#include "library/interfaces/files/writable_directory_client.hpp"
#include "library/interfaces/files/writable_file_client.hpp"
#include "library/interfaces/objects.hpp"
#include "library/interfaces/processes/launch_client.hpp"
#include "library/interfaces/streams/releasable_reader_client.hpp"
#include "library/interfaces/streams/releasable_writer_client.hpp"
#include "library/interfaces/users/auth_admin_client.hpp"
#include "library/interfaces/users/auth_client.hpp"
#include "library/interfaces/users/user_client.hpp"
#include "programs/vetrum/tests_output.hpp"
#include "programs/vetrum/tests_registry.hpp"
#include "programs/vetrum/tests_replacement.hpp"
#include "programs/vetrum/tests_users.hpp"

namespace Vorn::Tests::Replacement {

namespace {

namespace FI = Interfaces::Files;
using Files::Closing;
using Files::Held_Cap;
using Interfaces::Objects::Invocation_Error;
using Auth = Interfaces::Users::Auth::Client::Auth_Client;
using Auth_Admin = Interfaces::Users::Auth_Admin::Client::Auth_Admin_Client;
using Directory = FI::Directory::Client::Directory_Client;
using File = FI::File::Client::File_Client;
using Kind_Registry = FI::Kind_Registry::Client::Kind_Registry_Client;
using Kind_Table = FI::Kind_Table::Client::Kind_Table_Client;
using Kinded_Directory = FI::Kinded_Writable_Directory::Client::Kinded_Writable_Directory_Client;
using Launch = Interfaces::Processes::Launch::Client::Launch_Client;
using Reader = Interfaces::Streams::Releasable_Reader::Client::Releasable_Reader_Client;
using User = Interfaces::Users::User::Client::User_Client;
using Version = FI::Transactional_Writable_File::Client::Transactional_Writable_File_Client;
using Writable_Directory = FI::Writable_Directory::Client::Writable_Directory_Client;
using Writable_File = FI::Writable_File::Client::Writable_File_Client;
using Writer = Interfaces::Streams::Releasable_Writer::Client::Releasable_Writer_Client;

// The test users: two of the auth server's, and the user program's.
constexpr std::string_view First_User = "dora";
constexpr std::string_view Second_User = "emil";
constexpr std::string_view Program_User = "fay";
constexpr std::string_view Password = "plinth";
constexpr std::string_view Wrong_Password = "bleak";
// Given with a name that is already taken, so New_User has to refuse on the name alone and cannot
// fall back on an equal password.
constexpr std::string_view Second_Password = "quilt";

// Gathers the result of one test. Reasons are written straight after the test's name, each led by
// ": ", so a test with two failures reads as one line of the form "name: first: second".
class Check {
  public:
    // Neither throws nor returns the outcome. A caller whose next steps depend on the condition
    // tests it itself and returns, as the bodies do when their server did not start.
    void operator()(bool condition, std::string_view reason) {
        if (condition)
            return;
        Fail(reason);
    }
    void Fail(std::string_view reason) {
        Output::Put(": ");
        Output::Put(reason);
        // Nothing sets this back to true, so one failed check decides the result however many
        // later ones pass.
        ok_ = false;
    }
    bool Ok() const { return ok_; }

  private:
    bool ok_ = true;
};

// True means that the test ends here and counts as passed, since the callers return Skipped() ||
// Frame(...). Both caps are needed; one of them alone also skips.
bool Skipped() {
    if (Registry::Replacer_Cap() != 0 && Registry::Cap_Set_Constructor_Cap() != 0)
        return false;
    Output::Put(" (skipped: no Replacer)");
    return true;
}

// The test's frame: its body runs with its sub-bank, which is destroyed when the body is done
// or an invocation error ended it ("a call to ... failed").
bool Frame(std::string_view call_failed, const std::function<void(Cap bank, Check& check)>& body) {
    // Lives outside the try block, so the failures recorded before an invocation error are kept
    // and the error's text is added after them.
    Check check;
    Closing<Bank> bank(New_Sub_Bank());
    try {
        // The body's own clients are locals of it, so they are gone, by return or by unwinding,
        // before the bank they live in is destroyed below.
        body(bank.Get_Interface(), check);
    } catch (const Invocation_Error&) {
        // Catches invocation errors and nothing else: the out_of_range that Read_Text throws
        // passes through to the caller of the test.
        check.Fail(call_failed);
    }
    bank.Destroy();
    return check.Ok();
}

// A Releasable client of the test, released once when the test is done with it.
template <typename Client> class Released final {
  public:
    explicit Released(Cap cap) : client_(cap) {}
    // A copy would carry its own released_ flag and the same cap, so the object behind it could be
    // released and closed twice.
    Released(const Released&) = delete;
    Released& operator=(const Released&) = delete;
    // Closes the cap without calling Release, so a body calls Release itself once it has finished
    // with the stream or version.
    ~Released() { client_.Close(); }
    Client& operator*() { return client_; }
    Client* operator->() { return &client_; }
    // A second call does nothing. The flag is set after the call, so a Release that throws leaves
    // the object marked as not yet released.
    void Release() {
        if (!released_)
            client_.Release();
        released_ = true;
    }

  private:
    Closing<Client> client_;
    bool released_ = false;
};

// A span owns no bytes, so the text has to outlive the use of the result; the callers pass string
// literals.
std::span<const std::uint8_t> To_Elements(std::string_view text) {
    return Files::Bytes_Of(text);
}

// Reads until a read delivers nothing, 64 bytes at a time; at most 256 characters.
std::string Read_Text(Interfaces::Streams::Reader::Reader_Object& reader) {
    constexpr std::size_t Limit = 256;
    std::string text;
    std::array<std::uint8_t, 64> buffer{};
    // Ends at a read of 0 bytes. Short reads are fine: "llo world" may come in one piece or in
    // several, and the pieces are joined in order.
    for (;;) {
        const std::uint64_t got = reader.Read(buffer);
        if (got == 0)
            return text;
        // The count comes from the server, so it is checked before it is used: more than 64 would
        // make the append read past the buffer. Four full reads give exactly 256 and pass; one
        // character more throws.
        if (got > buffer.size() || text.size() + got > Limit)
            throw std::out_of_range("vetrum: more text than a read of it takes");
        text.append(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(got));
    }
}

// What the hand-over needs of a test: a new process of its command in a bank (its launch cap,
// or null), and the new version's launch call on it with only Previous.
struct New_Version {
    // Called with the replacement's bank, not the test's. A null answer is reported as a failed
    // launch and no launch call is made.
    std::function<Cap(Cap bank)> Process;
    // May throw an invocation error, which Hand_Over reports as a refusal. The server's other
    // launch arguments are passed as null or empty, so the new version has to get them from the
    // old one.
    std::function<void(Cap launch_cap, Cap previous)> Launch;
};

// The hand-over: True when the replacement committed. A replacement that did not commit writes
// its reasons; the caller's frame then skips its checks.
bool Hand_Over(Check& check, Cap control, const New_Version& next,
               const std::function<void()>& after_replace = {}) {
    // The control cap serves twice: here it names the running server to replace, and below it is
    // passed to the new version as its Previous.
    Closing<Replacement_Client> r(Registry::Replacer().Replace_Process(control).Get_Interface());
    if (r.Get_Interface() == 0) {
        check.Fail("no replacement");
        return false;
    }
    // Runs while the replacement is already open but the old version has not yet been polled for
    // readiness, so a test can change state at this point and see whether the new version has it.
    if (after_replace)
        after_replace();
    Closing<Bank> bank(r.Bank().Get_Interface());
    // When this fails the process is still made, so that a launch failure is reported too, but it
    // is neither allowed nor launched.
    const bool ready = Poll_Ready(r);
    if (!ready)
        check.Fail("the old version is never ready");
    const Held_Cap launch(next.Process(bank.Get_Interface()));
    bool committed = false;
    if (launch.Get() == 0) {
        check.Fail("the new version did not launch");
    } else if (ready) {
        try {
            // Has to come before the launch call, because the new process presents Previous in
            // that call and the Replacer must know the process by then.
            r.Allow(launch.Get());
            next.Launch(launch.Get(), control);
            // Polls Ready again, now with the new version launched, and commits as soon as it
            // answers True. If the polls run out the result is False and the old version stays
            // uncommitted to any successor.
            committed = Commit_When_Ready(r);
        } catch (const Invocation_Error&) {
            check.Fail("the new version refused");
            committed = false;
        }
    }
    // Comes on top of the closer reason: an old version that does not get ready writes both "the
    // old version is never ready" and this text.
    if (!committed)
        check.Fail("the replacement did not commit");
    // Done for a committed and an uncommitted replacement alike; the result was saved in committed
    // beforehand.
    r.Release();
    return committed;
}

// The launch cap of a new process of the command in the bank.
std::function<Cap(Cap)> Process_Of(std::string_view command) {
    // Copies the command into the function object, which outlives this call; a captured
    // string_view would depend on the caller's text still being there.
    return [name = std::string(command)](Cap bank) {
        return Registry::Launcher(name).Launch_Command(bank);
    };
}

// Replace file test ------------------------------------------------------------------------

void Replace_File_Body(Cap bank, Check& check) {
    Registry::File_Version first;
    const Held_Cap launch(Registry::New_File_Process(bank));
    if (launch.Get() != 0) {
        // A refused launch is caught here so that the null check below can give the more exact
        // reason; otherwise the frame would write its general text.
        try {
            first = Registry::Start_File_Version(launch.Get(), 0);
        } catch (const Invocation_Error&) {
        }
    }
    Closing<Writable_File> f(first.File);
    const Held_Cap control(first.Control);
    if (f.Get_Interface() == 0 || control.Get() == 0) {
        check.Fail("the file did not start");
        return;
    }
    // All three streams are opened before anything is written. The second writer and the reader
    // stay open across the hand-over, and their positions are part of what the new version must
    // take over.
    Released<Writer> w1(f.Rewrite().Get_Interface());
    Released<Writer> w2(f.Append().Get_Interface());
    Released<Reader> rd(f.Open_Reader().Get_Interface());
    w1->Write(To_Elements("hello"));
    w1.Release();
    // Takes "he" and leaves the reader at position 2, so that a reader which starts again from the
    // beginning after the hand-over would be noticed.
    check(Files::Read_Some(*rd, 2).size() == 2, "the reader did not start");
    // Made while the file holds "hello". What is appended to the file later, " world", does not
    // belong to this version.
    Released<Version> v(f.New_Version().Get_Interface());
    Released<Writer> w3(v->Append().Get_Interface());
    // Read after the last write before the hand-over, so the comparison below sees changes made by
    // the hand-over itself.
    const std::uint64_t created = f.Created();
    const std::uint64_t modified = f.Modified();

    // The new version's own caps are held just until the launch function ends. The checks go
    // through the clients made before, which must reach the new version without being replaced.
    const New_Version next{[](Cap new_bank) { return Registry::New_File_Process(new_bank); },
                           [](Cap launch_cap, Cap previous) {
                               const Registry::File_Version version =
                                   Registry::Start_File_Version(launch_cap, previous);
                               Held_Cap file(version.File);
                               Held_Cap retired(version.Control);
                           }};
    if (!Hand_Over(check, control.Get(), next))
        return;

    check(f.Created() == created && f.Modified() == modified,
          "the file's times changed in the handover");
    // The writer was opened by the old version. Appending 6 characters to the 5 of "hello" gives
    // the size of 11, and the reader at position 2 gets "llo world".
    w2->Write(To_Elements(" world"));
    check(Read_Text(*rd) == "llo world", "the reader did not go on");
    check(f.Size() == 11, "the size is wrong");
    // The version has "hello" and gains one character, so committing it takes the file from 11
    // characters to 6 and drops " world".
    w3->Write(To_Elements("!"));
    v->Commit();
    check(f.Size() == 6, "the version did not commit");
    {
        Released<Reader> again(f.Open_Reader().Get_Interface());
        check(Read_Text(*again) == "hello!", "the file is not the version's");
        again.Release();
    }
    w3.Release();
    v.Release();
    w2.Release();
    rd.Release();
}

// Replace directory test -------------------------------------------------------------------

// True when the call raised an invocation error; otherwise the image of what it answered and
// the reason are written.
bool Refused(Check& check, const std::function<std::int64_t()>& call, std::string_view reason) {
    // The answer of a call that should have failed is written before the reason, to show what the
    // server still said. Other exceptions than invocation errors are not caught.
    std::int64_t answer = 0;
    try {
        answer = call();
    } catch (const Invocation_Error&) {
        return true;
    }
    Output::Put(Output::Image(answer));
    check.Fail(reason);
    return false;
}

void Replace_Directory_Body(Cap bank, Check& check) {
    Registry::Directory_Version first;
    const Held_Cap launch(Registry::New_Directory_Process(bank));
    // Given to the first version only. The new version is launched with null in its place and has
    // to take it over.
    const Held_Cap kinds(Registry::Start_Kinds_Server(bank));
    if (launch.Get() != 0 && kinds.Get() != 0) {
        try {
            first = Registry::Start_Directory_Version(launch.Get(), 0, kinds.Get());
        } catch (const Invocation_Error&) {
        }
    }
    Closing<Kinded_Directory> d(first.Directory);
    const Held_Cap control(first.Control);
    if (d.Get_Interface() == 0 || control.Get() == 0) {
        check.Fail("the directory did not start");
        return;
    }
    // Entries are numbered from 1 in the order they were made: "a" is 1 and "sub" is 2, which the
    // two read-only clients below and the checks after the hand-over rely on.
    Closing<Writable_File> fa(d.Create_File_Of_Kind("a", Registry::File_Kind).Get_Interface());
    Closing<Writable_Directory> s(d.Create_Directory("sub").Get_Interface());
    Closing<File> rf(d.Get_Ordinary_File(1).Get_Interface());
    Closing<Directory> rdir(d.Get_Directory(2).Get_Interface());
    // Taken after both entries were made. The append to "a" during the hand-over changes the file
    // and is expected to leave the directory's times alone.
    const std::uint64_t created = d.Created();
    const std::uint64_t modified = d.Modified();

    const New_Version next{[](Cap new_bank) { return Registry::New_Directory_Process(new_bank); },
                           [](Cap launch_cap, Cap previous) {
                               const Registry::Directory_Version version =
                                   Registry::Start_Directory_Version(launch_cap, previous, 0);
                               Held_Cap directory(version.Directory);
                               Held_Cap retired(version.Control);
                           }};
    const auto after_replace = [&] {
        // The file is still empty when the replacement begins, so the size of 5 checked afterwards
        // shows that a write made during the hand-over was kept.
        Files::Append_String(fa, "hello");
        check(s.Get_Interface() != 0, "no subdirectory");
    };
    if (!Hand_Over(check, control.Get(), next, after_replace))
        return;

    check(d.Entry_Count() == 2 && d.Entry_Name(1) == "a" && d.Entry_Name(2) == "sub" &&
              d.Find_Entry("sub") == 2,
          "the entries are not the old version's");
    check(d.Entry_Size(1) == 5, "the file's size is wrong");
    check(d.Entry_Kind(1) == Registry::File_Kind, "the file lost its kind");
    check(d.Created() == created && d.Modified() == modified,
          "the directory's times changed in the handover");
    {
        // Creating a file of a kind needs the kinds server, so this succeeds only if the new
        // version took that cap from the old one.
        Closing<Writable_File> b(d.Create_File_Of_Kind("b", Registry::File_Kind).Get_Interface());
        check(b.Get_Interface() != 0, "the new version has no kinds");
    }
    // Brings the directory back to "a" and "sub", so the numbers 1 and 2 below still mean the same
    // entries.
    d.Delete_File("b");
    {
        Closing<Writable_File> file(d.Get_Writable_File(1).Get_Interface());
        check(file.Size() == 5, "the file through the directory is wrong");
        Closing<Writable_Directory> sub(d.Get_Writable_Directory(2).Get_Interface());
        check(sub.Entry_Count() == 0, "the subdirectory through the directory is wrong");
    }
    check(rf.Size() == 5, "the read-only file from before is wrong");
    check(rdir.Entry_Count() == 0, "the read-only directory from before is wrong");
    {
        Closing<File> again(d.Get_Ordinary_File(1).Get_Interface());
        check(again.Size() == 5, "the read-only file is wrong");
    }
    d.Delete_File("a");
    // The client was made by the old version, yet the deletion through the new one must reach it:
    // the call has to raise an error, not answer the old size.
    Refused(
        check, [&] { return fa.Size(); }, "the deleted file still answers");
    {
        // With "a" gone, "sub" is left and "b" becomes entry 2. The rename below must keep that
        // place, so "c" is looked for at 2.
        Closing<Writable_File> b(d.Create_File("b").Get_Interface());
        check(b.Get_Interface() != 0 && d.Entry_Count() == 2, "cannot create a file");
    }
    d.Rename("b", "c");
    check(d.Find_Entry("c") == 2, "the rename was lost");
    d.Delete_File("c");
    d.Delete_Directory("sub");
    check(d.Entry_Count() == 0, "the entries were not deleted");
    Refused(
        check, [&] { return rdir.Entry_Count(); }, "the deleted directory still answers");
}

// Replace auth test ------------------------------------------------------------------------

void Replace_Auth_Body(Cap bank, Check& check) {
    Core::Auth_Client::Results first;
    const Held_Cap launch(Registry::Launcher("auth").Launch_Command(bank));
    const Held_Cap kinds(Registry::Start_Kinds_Server(bank));
    if (launch.Get() != 0 && kinds.Get() != 0) {
        try {
            // The first version gets its endpoint, command finder and the other caps here and a
            // null Previous; the new version below gets Previous and null for all of these.
            first = Core::Auth_Client::Launch(
                launch.Get(), Registry::Create_Endpoint(), Registry::Find_Command_Cap(),
                Registry::Cap_Set_Constructor_Cap(), Registry::Clock_Cap(), kinds.Get(), 0, 0);
        } catch (const Invocation_Error&) {
        }
    }
    Closing<Auth> auth(first.Auth);
    Closing<Auth_Admin> admin(first.Auth_Admin);
    const Held_Cap control(first.Control);
    if (auth.Get_Interface() == 0 || admin.Get_Interface() == 0 || control.Get() == 0) {
        check.Fail("auth did not start");
        return;
    }
    Closing<User> u1(admin.New_User(First_User, Password).Get_Interface());
    // A session opened before the hand-over; it is used at the end to see that banks given out by
    // the old version still work.
    Closing<Bank> sb(u1.New_Session().Get_Interface());

    const New_Version next{Process_Of("auth"), [](Cap launch_cap, Cap previous) {
                               const Core::Auth_Client::Results version = Core::Auth_Client::Launch(
                                   launch_cap, 0, 0, 0, 0, 0, previous, 0);
                               Held_Cap a(version.Auth);
                               Held_Cap b(version.Auth_Admin);
                               Held_Cap c(version.Control);
                           }};
    const auto after_replace = [&] { check(u1.Get_Interface() != 0, "no user"); };
    if (!Hand_Over(check, control.Get(), next, after_replace))
        return;

    {
        // The login goes through the client made before, so it checks both that the endpoint moved
        // and that the user's password was kept.
        Closing<User> u2(auth.Login(First_User, Password).Get_Interface());
        // A refusal is expected as a null cap. An invocation error would leave the body and be
        // reported by the frame as a failed call.
        Closing<User> u3(auth.Login(First_User, Wrong_Password).Get_Interface());
        check(u2.Get_Interface() != 0 && u2.Name() == First_User, "the user cannot log in");
        check(u3.Get_Interface() == 0, "a wrong password logs in");
    }
    {
        Closing<User> twice(admin.New_User(First_User, Second_Password).Get_Interface());
        check(twice.Get_Interface() == 0, "the user was made twice");
    }
    {
        Closing<User> u4(admin.New_User(Second_User, Password).Get_Interface());
        if (u4.Get_Interface() == 0) {
            check.Fail("no second user");
        } else {
            // Goes one step further than the login: the new version must start a home for a new
            // user, and that home must know the records kind.
            Closing<Kinded_Directory> home(u4.Home_Directory().Get_Interface());
            Closing<Writable_File> scores(
                home.Create_File_Of_Kind("scores", Registry::Records_Kind).Get_Interface());
            check(scores.Get_Interface() != 0, "a home makes no record file");
        }
    }
    Closing<Bank> made(sb.Create_Sub_Bank(0, 0).Get_Interface());
    check(u1.Name() == First_User, "the user from before is wrong");
    check(made.Get_Interface() != 0, "the session from before is gone");
    if (made.Get_Interface() != 0)
        made.Destroy();
}

// Replace kinds test -----------------------------------------------------------------------

void Replace_Kinds_Body(Cap bank, Check& check) {
    Core::Kinds_Client::Results first;
    const Held_Cap launch(Registry::Launcher("kinds").Launch_Command(bank));
    if (launch.Get() != 0) {
        try {
            first = Core::Kinds_Client::Launch(launch.Get(), Registry::Create_Endpoint(),
                                               Registry::Cap_Set_Constructor_Cap(), 0, 0);
        } catch (const Invocation_Error&) {
        }
    }
    Closing<Kind_Registry> kr(first.Registry);
    const Held_Cap control(first.Control);
    if (kr.Get_Interface() == 0 || control.Get() == 0) {
        check.Fail("kinds did not start");
        return;
    }
    // Obtained from the old version's registry before any kind is added, so the later Launch_For
    // also checks that this second object survives the hand-over.
    Closing<Kind_Table> kt(Files::View_Of(kr.Get_Interface(), &Kind_Registry::Kind_Table_Cap));
    // Both kinds are told to the old version alone. Whatever the new version knows of them came
    // with the hand-over.
    kr.Add_Kind(Registry::File_Kind, Registry::Launcher("file"));
    kr.Add_Kind(Registry::Records_Kind, Registry::Launcher("records"));

    const New_Version next{Process_Of("kinds"), [](Cap launch_cap, Cap previous) {
                               const Core::Kinds_Client::Results version =
                                   Core::Kinds_Client::Launch(launch_cap, 0, 0, previous, 0);
                               Held_Cap a(version.Registry);
                               Held_Cap b(version.Control);
                           }};
    if (!Hand_Over(check, control.Get(), next))
        return;

    {
        Closing<Launch> records(kt.Launch_For(Registry::Records_Kind).Get_Interface());
        check(records.Get_Interface() != 0, "the records kind is gone");
    }
    // Here the error is the wanted outcome, so it is caught on the spot; otherwise the frame would
    // count it as a failure and skip the rest.
    try {
        kr.Add_Kind(Registry::File_Kind, Registry::Launcher("file"));
        check.Fail("a kind was added twice");
    } catch (const Invocation_Error&) {
        // Known already: refused.
    }
    Closing<Kinded_Directory> directory(Registry::Start_Directory_Server(bank, kt.Get_Interface()));
    // Stays false when the directory does not start or the file is not made, so these cases end in
    // the same failure as a wrong kind.
    bool made = false;
    if (directory.Get_Interface() != 0) {
        Closing<Writable_File> rows(
            directory.Create_File_Of_Kind("rows", Registry::Records_Kind).Get_Interface());
        made = rows.Get_Interface() != 0 && directory.Entry_Kind(1) == Registry::Records_Kind;
    }
    check(made, "no record file");
}

// Replace user test ------------------------------------------------------------------------

void Replace_User_Body(Cap bank, Check& check) {
    Users::User_Version first;
    const Held_Cap launch(Registry::Launcher("user").Launch_Command(bank));
    // The test keeps its own client of the home directory, so it can later look into it without
    // going through the user server.
    Closing<Writable_Directory> h(Registry::Start_Directory_Server(bank, 0));
    if (launch.Get() != 0 && h.Get_Interface() != 0) {
        try {
            first =
                Users::Start_User_Version(launch.Get(), Program_User, h.Get_Interface(), bank, 0);
        } catch (const Invocation_Error&) {
        }
    }
    Closing<User> user(first.User);
    const Held_Cap control(first.Control);
    if (user.Get_Interface() == 0 || control.Get() == 0) {
        check.Fail("the user did not start");
        return;
    }
    Closing<Bank> sb(user.New_Session().Get_Interface());

    const New_Version next{Process_Of("user"), [](Cap launch_cap, Cap previous) {
                               const Users::User_Version version =
                                   Users::Start_User_Version(launch_cap, "", 0, 0, previous);
                               Held_Cap a(version.User);
                               Held_Cap b(version.Control);
                           }};
    if (!Hand_Over(check, control.Get(), next))
        return;

    check(user.Name() == Program_User, "the name is not the old version's");
    {
        Closing<Writable_Directory> home(user.Home_Directory().Get_Interface());
        Closing<Writable_File> after(home.Create_File("after").Get_Interface());
        check(after.Get_Interface() != 0, "cannot create a file in the home directory");
    }
    // The directory was empty until now, so the file made through the user's home has to be entry
    // 1 here. A home of the new version's own would leave this one without it.
    check(h.Find_Entry("after") == 1, "the home directory is not the old version's");
    // One bank from a session opened after the hand-over and one made in the session from before,
    // so new and old sessions are checked separately.
    Closing<Bank> sb2(user.New_Session().Get_Interface());
    Closing<Bank> made(sb.Create_Sub_Bank(0, 0).Get_Interface());
    check(sb2.Get_Interface() != 0, "no session after the handover");
    check(made.Get_Interface() != 0, "the session from before is gone");
    // Destroyed before the session sb that it was made in. Null banks are skipped, since their
    // failure is already recorded above.
    if (made.Get_Interface() != 0)
        made.Destroy();
    if (sb2.Get_Interface() != 0)
        sb2.Destroy();
    sb.Destroy();
}

} // namespace

bool Replace_File_Test() {
    Output::Put("Replace file test");
    return Skipped() || Frame("a call to the file failed", Replace_File_Body);
}

bool Replace_Directory_Test() {
    Output::Put("Replace directory test");
    return Skipped() || Frame("a call to the directory failed", Replace_Directory_Body);
}

bool Replace_Auth_Test() {
    Output::Put("Replace auth test");
    return Skipped() || Frame("a call to auth failed", Replace_Auth_Body);
}

bool Replace_Kinds_Test() {
    Output::Put("Replace kinds test");
    return Skipped() || Frame("a call to kinds failed", Replace_Kinds_Body);
}

bool Replace_User_Test() {
    Output::Put("Replace user test");
    return Skipped() || Frame("a call to the user failed", Replace_User_Body);
}

} // namespace Vorn::Tests::Replacement
