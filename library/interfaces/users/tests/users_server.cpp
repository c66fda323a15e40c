// The users family's test server: a table of users with their passwords, each with an empty
// home directory, sessions that are new banks of 32 pages and a first process's launcher; and
// rights granted by role. Objects, by number:
//   0 auth: Login with a user's name and password gives that user; anything else is refused
//   1 auth admin: New_User adds a user (an empty name, or one taken, is refused); "root" with
//     the password "secret" is there from the start
//   2 rights: Request (of a user, a role, a mode) is granted, with a new number and a Named
//     cap called "grant N of ROLE", when the role was allowed with a mode that has every bit of
//     the mode asked for; Finish ends an open grant (any other number is refused)
//   3 rights admin: Allow (role, a note, mode) allows the role and answers how many roles are
//     allowed
//   4 rights served by hand whose Request answers the word 0 and no cap
//   5 a user served by hand whose Name says 16#FFFF_FFFF# bytes, whose Observer_Token answers
//     only its low word 16#77# and whose Home_Directory answers no cap
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "library/interfaces/common/named_server.hpp"
#include "library/interfaces/files/writable_directory_server.hpp"
#include "library/interfaces/processes/launch_server.hpp"
#include "library/interfaces/storage/tests/fake_storage.hpp"
#include "library/interfaces/users/auth_admin_server.hpp"
#include "library/interfaces/users/auth_server.hpp"
#include "library/interfaces/users/rights_admin_server.hpp"
#include "library/interfaces/users/rights_server.hpp"
#include "library/interfaces/users/user_server.hpp"
#include "library/kernel/system_calls.hpp"
#include "testing/harness/raw_object.hpp"
#include "testing/harness/test_server.hpp"

namespace {

namespace SC = Vorn::System_Calls;
namespace Users = Vorn::Interfaces::Users;
namespace Files = Vorn::Interfaces::Files;
namespace Common = Vorn::Interfaces::Common;
namespace Launch = Vorn::Interfaces::Processes::Launch;
namespace Harness = Vorn::Testing::Harness;
using Vorn::Interfaces::Test_Storage::Fake_Bank;
using Vorn::Invocation::Cap;
using Vorn::Invocation::Invocation_Record;
using Vorn::Invocation::Word;

// Every Attach and Cap_Of in this server goes through this one context, and Serve runs on it at
// the end of main.
Vorn::Server::Server_Context context;

// Marked noreturn so that methods with a result can consist of a call to it and need no return
// statement. The exception ends the call, and the client sees an invocation error that names the
// method it called.
[[noreturn]] void Refuse(const char* what) {
    throw std::invalid_argument(what);
}

// A user's home: a writable directory that holds nothing yet and refuses what it cannot do.
class Home final : public Files::Writable_Directory::Server::Writable_Directory_Interface {
  public:
    // The one number serves as both creation and modification time. User passes its serial, so
    // root's home answers 1.
    explicit Home(std::uint64_t created) : created_(created) {}
    // The five cap getters differ just in the interface id: one object answers for the writable
    // directory and its four ancestors.
    Cap Tree_Cap() override { return Cap_Of(Files::Writable_Directory::Tree_Interface); }
    Cap Timestamped_Cap() override {
        return Cap_Of(Files::Writable_Directory::Timestamped_Interface);
    }
    Cap Directory_Cap() override { return Cap_Of(Files::Writable_Directory::Directory_Interface); }
    Cap Fixed_Directory_Cap() override {
        return Cap_Of(Files::Writable_Directory::Fixed_Directory_Interface);
    }
    Cap Writable_Directory_Cap() override {
        return Cap_Of(Files::Writable_Directory::Writable_Directory_Interface);
    }
    std::int32_t Entry_Count() override { return 0; }
    // With a count of 0 no entry number is valid, so the methods that take one refuse without
    // looking at it.
    std::string Entry_Name(std::int32_t) override { Refuse("home: no entries"); }
    Common::Tree::Tree_Entry_Kind Entry_Kind_Of(std::int32_t) override {
        Refuse("home: no entries");
    }
    // Not finding a name is an answer and not an error: 0 stands for no entry, since entries count
    // from 1.
    std::int32_t Find_Entry(std::string_view) override { return 0; }
    Common::Tree::Client::Tree_Client Get_Branch(std::int32_t) override {
        Refuse("home: no entries");
    }
    Vorn::Interfaces::Streams::Readable::Client::Readable_Client Get_Leaf(std::int32_t) override {
        Refuse("home: no entries");
    }
    std::uint64_t Created() override { return created_; }
    std::uint64_t Modified() override { return created_; }
    Files::Directory::File_Kind Entry_File_Kind(std::int32_t) override {
        Refuse("home: no entries");
    }
    std::int32_t Entry_Size(std::int32_t) override { Refuse("home: no entries"); }
    std::uint64_t Entry_Created(std::int32_t) override { Refuse("home: no entries"); }
    std::uint64_t Entry_Modified(std::int32_t) override { Refuse("home: no entries"); }
    Files::File::Client::File_Client Get_Ordinary_File(std::int32_t) override {
        Refuse("home: no entries");
    }
    Files::Directory::Client::Directory_Client Get_Directory(std::int32_t) override {
        Refuse("home: no entries");
    }
    Vorn::Interfaces::Streams::Reader::Client::Reader_Client
    Get_Special_Reader(std::int32_t) override {
        Refuse("home: no entries");
    }
    Files::Writable_File::Client::Writable_File_Client Get_Writable_File(std::int32_t) override {
        Refuse("home: no entries");
    }
    Files::Fixed_Directory::Client::Fixed_Directory_Client
    Get_Fixed_Directory(std::int32_t) override {
        Refuse("home: no entries");
    }
    Vorn::Interfaces::Streams::Stream::Client::Stream_Client
    Get_Special_File(std::int32_t) override {
        Refuse("home: no entries");
    }
    Files::Writable_Directory::Client::Writable_Directory_Client
    Get_Writable_Directory(std::int32_t) override {
        Refuse("home: no entries");
    }
    // Creating, renaming and adding are refused too, so the count of 0 stays true for as long as
    // the server runs.
    Files::Writable_File::Client::Writable_File_Client Create_File(std::string_view) override {
        Refuse("home: read-only in this test");
    }
    Files::Writable_Directory::Client::Writable_Directory_Client
    Create_Directory(std::string_view) override {
        Refuse("home: read-only in this test");
    }
    void Rename(std::string_view, std::string_view) override {
        Refuse("home: read-only in this test");
    }
    void Delete_File(std::string_view) override { Refuse("home: no entries"); }
    void Delete_Directory(std::string_view) override { Refuse("home: no entries"); }
    void Add_Special_File(std::string_view,
                          Vorn::Interfaces::Streams::Stream::Stream_Object&) override {
        Refuse("home: read-only in this test");
    }

  private:
    // This member hides the library's function of the same name inside the class, so the call
    // below has to be fully qualified. Without the qualification it would not find the library's
    // function.
    Cap Cap_Of(std::uint64_t id) {
        return Files::Writable_Directory::Server::Cap_Of(context, *this, id);
    }
    std::uint64_t created_;
};

// A launcher that can be asked for its metadata but starts nothing: both launching methods refuse.
// The user's name is copied in at construction and shows up in Metadata, as in "first process of
// root".
class First_Process final : public Launch::Server::Launch_Interface {
  public:
    explicit First_Process(std::string user) : user_(std::move(user)) {}
    Cap Launch_Cap() override {
        return Launch::Server::Cap_Of(context, *this, Launch::Launch_Interface);
    }
    Vorn::Interfaces::Processes::Process_Control::Client::Process_Control_Client
    Launch(Cap) override {
        Refuse("first process: not launched in this test");
    }
    Cap Launch_Command(Cap) override { Refuse("first process: not launched in this test"); }
    std::string Metadata() override { return "first process of " + user_; }

  private:
    std::string user_;
};

// One user with everything handed out on its behalf. The home directory and the launcher are
// members and live as long as the user, so each login reaches the same two objects, while each
// session is made anew.
class User final : public Users::User::Server::User_Interface {
  public:
    // Members are initialized in the order they are declared, so first_ can copy name_, which is
    // set by then. Reading the parameter name there instead would give a string that has already
    // been moved from.
    User(std::string name, std::string password, Word serial)
        : name_(std::move(name)), password_(std::move(password)), serial_(serial), home_(serial),
          first_(name_) {
        // All three objects are attached here, before any method can hand out a cap on them.
        Files::Writable_Directory::Server::Attach(context, home_);
        Launch::Server::Attach(context, first_);
        Users::User::Server::Attach(context, *this);
    }
    // The context was given references to this very object and its members, so a User must stay
    // where it was built. A copy would carry members that were never attached.
    User(const User&) = delete;
    User& operator=(const User&) = delete;

    bool Matches(std::string_view password) const { return password == password_; }

    // The same object answers for the ancestor Named, so both caps lead to the same Name method.
    Cap Named_Cap() override {
        return Users::User::Server::Cap_Of(context, *this, Users::User::Named_Interface);
    }
    Cap User_Cap() override {
        return Users::User::Server::Cap_Of(context, *this, Users::User::User_Interface);
    }
    std::string Name() override { return name_; }
    Files::Writable_Directory::Client::Writable_Directory_Client Home_Directory() override {
        return Files::Writable_Directory::Client::Writable_Directory_Client::To_Client(
            home_.Writable_Directory_Cap());
    }
    // Makes a new bank of 32 pages at each call, so sessions share no quota: three pages reserved
    // in one leave it 29 and the others their full 32.
    Vorn::Interfaces::Storage::Bank::Client::Bank_Client New_Session() override {
        return Vorn::Interfaces::Storage::Bank::Client::Bank_Client::To_Client(
            Fake_Bank::Make(context, 32).Bank_Cap());
    }
    Launch::Client::Launch_Client First_Process() override {
        return Launch::Client::Launch_Client::To_Client(first_.Launch_Cap());
    }
    // The serial fills the low bits under a fixed upper part, so the user with serial 2 answers
    // 16#05E2_0000_0000_0002#.
    std::uint64_t Observer_Token() override { return 0x05E2'0000'0000'0000 | serial_; }

  private:
    // The order of these members matters to the constructor: name_ has to come before first_,
    // which is built from it.
    std::string name_;
    std::string password_;
    Word serial_;
    // The type of the next member needs its leading colons, because inside this class the plain
    // name First_Process means the method.
    Home home_;
    ::First_Process first_;
};

// The transparent comparison lets a string_view be looked up without building a string. Users are
// held by pointer and not removed, so the references kept by the context stay valid.
std::map<std::string, std::unique_ptr<User>, std::less<>> users;

// Shared by main, for root, and by New_User. Both refusals come before the table is touched;
// without the second one, the indexing below would find the existing user and the assignment would
// replace it.
User& Add_User(std::string_view name, std::string_view password) {
    if (name.empty())
        Refuse("auth admin: an empty name");
    if (users.contains(name))
        Refuse("auth admin: the name is taken");
    // The indexing creates the entry first, so that size() below already counts the new user and
    // serials start at 1. For root the table holds one entry at that point, for the next user two.
    auto& user = users[std::string(name)];
    user = std::make_unique<User>(std::string(name), std::string(password),
                                  static_cast<Word>(users.size()));
    return *user;
}

// Login and New_User both answer through this, so a user just created and the same user logged in
// later are clients of one User object.
Users::User::Client::User_Client Client_Of(User& user) {
    return Users::User::Client::User_Client::To_Client(user.User_Cap());
}

class Auth final : public Users::Auth::Server::Auth_Interface {
  public:
    Cap Auth_Cap() override {
        return Users::Auth::Server::Cap_Of(context, *this, Users::Auth::Auth_Interface);
    }
    Users::User::Client::User_Client Login(std::string_view name,
                                           std::string_view password) override {
        const auto found = users.find(name);
        // The test for end has to come first, since the right side dereferences the iterator. An
        // unknown name and a wrong password give the same refusal.
        if (found == users.end() || !found->second->Matches(password))
            Refuse("auth: no such user, or not that password");
        return Client_Of(*found->second);
    }
};

class Auth_Admin final : public Users::Auth_Admin::Server::Auth_Admin_Interface {
  public:
    Cap Auth_Admin_Cap() override {
        return Users::Auth_Admin::Server::Cap_Of(context, *this,
                                                 Users::Auth_Admin::Auth_Admin_Interface);
    }
    Users::User::Client::User_Client New_User(std::string_view name,
                                              std::string_view password) override {
        // The client comes straight from the new entry, so the creator can use the user without a
        // login.
        return Client_Of(Add_User(name, password));
    }
};

// The role cap of a grant: a Named object whose text is fixed when the grant is made, such as
// "grant 1 of printer".
class Grant_Name final : public Common::Named::Server::Named_Interface {
  public:
    explicit Grant_Name(std::string name) : name_(std::move(name)) {}
    Cap Named_Cap() override {
        return Common::Named::Server::Cap_Of(context, *this, Common::Named::Named_Interface);
    }
    std::string Name() override { return name_; }

  private:
    std::string name_;
};

std::map<std::string, Word, std::less<>> allowed_roles; // role -> mode
// Grants are appended and not removed, even when finished. That keeps the served objects alive and
// makes size() + 1 a number not yet given out.
std::deque<std::unique_ptr<Grant_Name>> grants;
// Maps a grant's number to true while it is open and to false once it is finished.
std::map<Word, bool> open_grants;

class Rights final : public Users::Rights::Server::Rights_Interface {
  public:
    Cap Rights_Cap() override {
        return Users::Rights::Server::Cap_Of(context, *this, Users::Rights::Rights_Interface);
    }
    Users::Rights::Grant Request(Users::User::User_Object& user, std::string_view role,
                                 Word mode) override {
        // A client without a cap stands for no user and is refused before the role is looked up.
        if (user.User_Cap() == 0)
            Refuse("rights: no user");
        const auto allowed = allowed_roles.find(role);
        // The mask keeps the bits that were asked for but not allowed. With 3 allowed, 1 gives 1 &
        // ~3 = 0 and passes, while 4 leaves 4 and is refused. Mode 0 passes for any role in the
        // table.
        if (allowed == allowed_roles.end() || (mode & ~allowed->second) != 0)
            Refuse("rights: not allowed");
        // Taken before the grant is appended, so the first number is 1. It comes after the
        // refusals, so a refused request leaves no gap.
        const Word number = static_cast<Word>(grants.size() + 1);
        // The pointer keeps the object at one address while the deque grows, as the context needs
        // from the Attach below.
        Grant_Name& name = *grants.emplace_back(std::make_unique<Grant_Name>(
            "grant " + std::to_string(number) + " of " + std::string(role)));
        // The name has to be attached before its cap goes out with the answer.
        Common::Named::Server::Attach(context, name);
        open_grants[number] = true;
        return {number, name.Named_Cap()};
    }
    void Finish(Users::User::User_Object& user, Word number) override {
        if (user.User_Cap() == 0)
            Refuse("rights: no user");
        const auto found = open_grants.find(number);
        // Two cases meet here: a number never given out has no entry, and a finished one has the
        // entry false.
        if (found == open_grants.end() || !found->second)
            Refuse("rights: no open grant of that number");
        // The entry is kept and marked, so a second Finish of the same number is refused.
        found->second = false;
    }
};

class Rights_Admin final : public Users::Rights_Admin::Server::Rights_Admin_Interface {
  public:
    Cap Rights_Admin_Cap() override {
        return Users::Rights_Admin::Server::Cap_Of(context, *this,
                                                   Users::Rights_Admin::Rights_Admin_Interface);
    }
    // The second text, the note, is accepted and ignored.
    Word Allow(std::string_view role, std::string_view, Word mode) override {
        if (role.empty())
            Refuse("rights admin: no role");
        // Allowing a role again replaces its mode and leaves the count as it was: after printer
        // and disk the answer is 2, and a second Allow of printer answers 2 again.
        allowed_roles[std::string(role)] = mode;
        return static_cast<Word>(allowed_roles.size());
    }
};

} // namespace

int main() {
    Harness::Start_Test_Server(context);
    // Root has to be the first user added, because the client cases expect its observer token and
    // its home's creation time to carry serial 1.
    Add_User("root", "secret");

    // The served objects are static because the context refers to them for as long as the server
    // runs. Each is attached before its cap is offered.
    static Auth auth;
    Users::Auth::Server::Attach(context, auth);
    // The order of the offers in main gives the objects their numbers, which users_cases.cpp
    // repeats as constants.
    Harness::Offer(auth.Auth_Cap());
    static Auth_Admin admin;
    Users::Auth_Admin::Server::Attach(context, admin);
    Harness::Offer(admin.Auth_Admin_Cap());
    static Rights rights;
    Users::Rights::Server::Attach(context, rights);
    Harness::Offer(rights.Rights_Cap());
    static Rights_Admin rights_admin;
    Users::Rights_Admin::Server::Attach(context, rights_admin);
    Harness::Offer(rights_admin.Rights_Admin_Cap());

    // A null handler answers with no words and no caps. Request sends the word 0 but no cap, so
    // the client has to supply the missing role itself.
    static Harness::Raw_Object odd_rights(
        context, Users::Rights::Rights_Interface,
        {{Users::Rights::Request_Endpoint,
          [](const Invocation_Record&, Invocation_Record& reply) { SC::Send_Word(reply, 0); }},
         {Users::Rights::Finish_Endpoint, nullptr}});
    Harness::Offer(odd_rights.Interface_Cap());

    namespace U = Users::User;
    // The table lists all five endpoints of User, though the client case calls just three of them.
    // Name announces 4294967295 bytes and sends no buffer, and Observer_Token leaves out its high
    // word.
    static Harness::Raw_Object odd_user(
        context, U::User_Interface,
        {{U::Name_Endpoint, [](const Invocation_Record&,
                               Invocation_Record& reply) { SC::Send_Word(reply, 0xFFFF'FFFF); }},
         {U::Home_Directory_Endpoint, nullptr},
         {U::New_Session_Endpoint, nullptr},
         {U::First_Process_Endpoint, nullptr},
         {U::Observer_Token_Endpoint,
          [](const Invocation_Record&, Invocation_Record& reply) { SC::Send_Word(reply, 0x77); }}});
    Harness::Offer(odd_user.Interface_Cap());

    // Comes last, when every object is attached and offered.
    Harness::Serve(context);
}
