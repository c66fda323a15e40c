// Auth: the users of the system, each with a password hash and a user program whose home is a
// directory server of its own. Its state (names, hashes and the caps of each user's program,
// home and bank) goes through the replacement layer, so a new version takes the users over.
#include "platform/servers/auth/auth_main.hpp"

#include <sodium.h>

#include <memory>
#include <string>
#include <vector>

#include "library/interfaces/commands/lookup_client.hpp"
#include "library/interfaces/core/user_client.hpp"
#include "library/interfaces/processes/launch_client.hpp"
#include "library/interfaces/storage/bank_client.hpp"
#include "library/interfaces/users/auth_admin_server.hpp"
#include "library/interfaces/users/auth_server.hpp"
#include "library/kernel/system_calls.hpp"
#include "library/kernel/system_calls_own_bank.hpp"
#include "library/launch/command_line_launch_client.hpp"
#include "library/replacement/replacement.hpp"
#include "library/runtime/last_chance.hpp"
#include "library/server/server.hpp"

namespace Vorn::Core::Auth {

namespace {

namespace Launch = Command_Line::Launch;
namespace LC = Command_Line::Launch_Client;
namespace SC = System_Calls;
namespace Users = Interfaces::Users;
using Invocation::Cap;
using Vorn::Replacement::Bad_State;

constexpr int Previous_Slot = 5;
constexpr int Saved_Slot = 6;
// Written first in the saved state and compared first on reading; a change in the order or kind of
// the saved fields needs a new number, or old state would be misread.
constexpr std::uint32_t State_Format = 1;
constexpr std::size_t Max_Users = 256;
constexpr std::size_t Max_Name = 64;
constexpr std::size_t Max_Password = 128;
// The hash's cost: slow enough to make guessing dear, quick enough for a boot's few logins.
constexpr unsigned long long Hash_Operations = 2;
// 16 << 20 is 16777216 bytes. Both costs are stored in each hash's own text, so changing them
// affects only users made later, and older hashes still verify.
constexpr std::size_t Hash_Memory = 16 << 20;

Vorn::Server::Server_Context context;

// Cap fields hold 0 until a cap is there. Make_User fills Name and Hash by position, so these two
// must stay the first members, in this order.
struct User_Entry {
    std::string Name;
    std::string Hash; // crypto_pwhash_str's text: algorithm, cost, salt and hash
    Cap User = 0;     // the user program's Users.User
    Cap Control = 0;  // its Replaceable, to hand it over
    Cap Home = 0;     // the home directory server's directory
    Cap Bank = 0;     // the user's bank: the home, the user program and its sessions
};

// Everything auth has to carry over to its replacement. The identifiers stay 0 on a first start
// and hold the saved values after a takeover, and Run attaches its two objects with them.
struct Auth_State {
    Cap Find_Command = 0;
    Cap Cap_Set_Service = 0;
    Cap Clock = 0;
    Cap Kinds = 0;
    Vorn::Server::Identifier Auth_Identifier = 0;
    Vorn::Server::Identifier Admin_Identifier = 0;
    std::vector<User_Entry> Users;
    bool Restored = false;
};
Auth_State state;

// The ranges are spelled out so that the answer does not depend on the locale; bytes outside ASCII
// are refused. A name has 1 to 64 bytes.
bool Is_Name(std::string_view name) {
    if (name.empty() || name.size() > Max_Name)
        return false;
    for (const char c : name) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                             (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
        if (!allowed)
            return false;
    }
    return true;
}

// The pointer leads into state.Users, so it may dangle once a user is added; use it before that.
// Names are matched exactly, upper and lower case being different.
User_Entry* Find_User(std::string_view name) {
    for (User_Entry& entry : state.Users)
        if (entry.Name == name)
            return &entry;
    return nullptr;
}

// A client on cap 0 is how both Login and New_User answer that there is no user.
Users::User::Client::User_Client No_User() {
    return Users::User::Client::User_Client::To_Client(0);
}

// Clients kept for the life of the process: closing one would delete the cap it is on.
std::unique_ptr<Interfaces::Commands::Lookup::Client::Lookup_Client> finder;
std::unique_ptr<Interfaces::Storage::Bank::Client::Bank_Client> own_bank;

// The launcher of a command, found by name, or a client on no cap when there is none; the
// caller closes it, which deletes the launcher's cap.
std::unique_ptr<Interfaces::Processes::Launch::Client::Launch_Client>
Launcher_Of(std::string_view name) {
    // The result is never a null pointer: when the lookup fails with an Invocation_Error the
    // client is on cap 0, so callers test Get_Interface(). Run must have set finder before this is
    // called.
    Cap launcher = 0;
    try {
        launcher = finder->Find(name).Get_Interface();
    } catch (const Interfaces::Objects::Invocation_Error&) {
        launcher = 0;
    }
    return std::make_unique<Interfaces::Processes::Launch::Client::Launch_Client>(launcher);
}

// A new user's bank, home directory and user program. Whatever fails on the way ends with the
// user's bank destroyed, which ends what was started in it.
User_Entry Make_User(std::string name, std::string hash) {
    User_Entry entry{std::move(name), std::move(hash)};
    const auto directory = Launcher_Of("directory");
    const auto file = Launcher_Of("file");
    const auto user = Launcher_Of("user");
    // The shell is left out of the test below: without it the user is still made, and 0 is passed
    // on as the shell's cap.
    const auto shell = Launcher_Of("orvel");
    // Clients on cap 0 stand for commands that were not found, so they are skipped.
    const auto close = [&] {
        for (auto* client : {directory.get(), file.get(), user.get(), shell.get()})
            if (client->Get_Interface() != 0)
                client->Close();
    };
    if (directory->Get_Interface() == 0 || file->Get_Interface() == 0 ||
        user->Get_Interface() == 0) {
        close();
        throw std::runtime_error("auth: the directory, file or user command is not there");
    }
    // The bank is made only once the needed launchers are known to be there, so a missing command
    // leaves no bank to destroy. Both programs below are launched with this bank.
    entry.Bank = own_bank->Create_Sub_Bank(0, 0).Get_Interface();
    try {
        LC::Launch_Request home;
        const Cap home_launch = directory->Launch_Command(entry.Bank);
        LC::Start(home, home_launch);
        LC::Add_Cap(home, "Caps.Create_Endpoint", SC::Create_Endpoint_Capability());
        LC::Add_Cap(home, "Caps.Cap_Set_Service", state.Cap_Set_Service);
        LC::Add_Cap(home, "Time.Clock_Service", state.Clock);
        LC::Add_Cap(home, "File_Launch", file->Get_Interface());
        LC::Add_Cap(home, "Directory_Launch", directory->Get_Interface());
        LC::Add_Cap(home, "Kinds", state.Kinds);
        // The launch cap is of no use once Launch has returned, so it is deleted after a failure
        // as well as after a success.
        try {
            LC::Launch(home);
        } catch (...) {
            SC::Delete_Cap(home_launch);
            throw;
        }
        SC::Delete_Cap(home_launch);
        entry.Home = LC::Result_Cap(home, 0);
        // Result 0 is the home directory that auth keeps; results 1 to 3 are not used, and are
        // deleted so that they do not pile up with each new user.
        for (int i = 1; i < 4; ++i)
            if (const Cap other = LC::Result_Cap(home, i); other != 0)
                SC::Delete_Cap(other);
        // Tested after the loop, so the unused results are deleted even when the home is missing.
        if (entry.Home == 0)
            throw std::runtime_error("auth: the home directory did not start");
        const Cap launch = user->Launch_Command(entry.Bank);
        Vorn::Core::User_Client::Results started;
        try {
            // The user program is handed the home directory's cap and the bank, which is why the
            // home has to be started first.
            started = Vorn::Core::User_Client::Launch(launch, SC::Create_Endpoint_Capability(),
                                                      state.Cap_Set_Service, entry.Name, entry.Home,
                                                      entry.Bank, shell->Get_Interface(), 0, 0);
        } catch (...) {
            SC::Delete_Cap(launch);
            throw;
        }
        SC::Delete_Cap(launch);
        entry.User = started.User;
        entry.Control = started.Control;
    } catch (...) {
        Interfaces::Storage::Bank::Client::Bank_Client bank(entry.Bank);
        // An error from Destroy is swallowed so that the throw at the end still passes on the
        // failure that led here.
        try {
            bank.Destroy();
        } catch (const Interfaces::Objects::Invocation_Error&) {
        }
        bank.Close();
        close();
        throw;
    }
    close();
    return entry;
}

class Auth_Object final : public Users::Auth::Server::Auth_Interface {
  public:
    Cap Auth_Cap() override {
        return Users::Auth::Server::Cap_Of(context, *this, Users::Auth::Auth_Interface);
    }

    // A refused login answers no user; it is no error.
    Users::User::Client::User_Client Login(std::string_view name,
                                           std::string_view password) override {
        const User_Entry* entry = Find_User(name);
        // The order matters: the null test keeps entry from being followed when the name is
        // unknown, and the length test keeps an overlong password from being hashed at all.
        // crypto_pwhash_str_verify answers 0 for a match.
        if (entry == nullptr || password.size() > Max_Password ||
            crypto_pwhash_str_verify(entry->Hash.c_str(), password.data(), password.size()) != 0)
            return No_User();
        return Users::User::Client::User_Client::To_Client(entry->User);
    }
};

class Admin_Object final : public Users::Auth_Admin::Server::Auth_Admin_Interface {
  public:
    Cap Auth_Admin_Cap() override {
        return Users::Auth_Admin::Server::Cap_Of(context, *this,
                                                 Users::Auth_Admin::Auth_Admin_Interface);
    }

    // A name taken already, or one that breaks the rules, answers no user.
    Users::User::Client::User_Client New_User(std::string_view name_text,
                                              std::string_view password) override {
        // These tests come before the hashing and the launches, so a refusal leaves nothing
        // behind. With 256 users already there, 256 >= 256 refuses the next.
        if (!Is_Name(name_text) || password.empty() || password.size() > Max_Password ||
            Find_User(name_text) != nullptr || state.Users.size() >= Max_Users)
            return No_User();
        // Both texts lie in the invoke buffer, which the launches below overwrite.
        std::string name(name_text);
        // crypto_pwhash_str ends its text with a zero byte inside this array, so it can be passed
        // on as a C string.
        char hash[crypto_pwhash_STRBYTES];
        if (crypto_pwhash_str(hash, password.data(), password.size(), Hash_Operations,
                              Hash_Memory) != 0)
            throw std::runtime_error("auth: the password cannot be hashed");
        // Wipes the password where it lies, in the invoke buffer. This has to follow the hashing,
        // and nothing below may read the password again. sodium_memzero is used because a plain
        // memset could be optimized away.
        sodium_memzero(const_cast<char*>(password.data()), password.size());
        // Make_User runs before the list is touched, so when it throws, no half-made user is left
        // in state.Users.
        state.Users.push_back(Make_User(std::move(name), hash));
        return Users::User::Client::User_Client::To_Client(state.Users.back().User);
    }
};

Auth_Object auth;
Admin_Object admin;

// Ties a cap to its user by position: "Home" and 3 give "Home.3". Write_State and Read_State both
// build their names here, so the two sides agree.
std::string Cap_Name(std::string_view kind, std::size_t index) {
    return std::string(kind) + "." + std::to_string(index);
}

// The numbers and texts go to the stream and the caps go beside it under names. Read_State takes
// the stream's fields back in exactly this order, so the two functions have to change together.
void Write_State(Vorn::Streams::Root_Stream& stream, Vorn::Replacement::Named_Caps& caps) {
    Vorn::Replacement::State_Output out(stream);
    out.Word_32(State_Format);
    // The identifiers are saved so that the next version can attach its objects under the same
    // ones.
    out.Word_32(Users::Auth::Server::Identifier_Of(context, auth));
    out.Word_32(Users::Auth_Admin::Server::Identifier_Of(context, admin));
    // The count goes ahead of the entries because Read_State needs it to know how many to take.
    out.Word_32(static_cast<std::uint32_t>(state.Users.size()));
    for (std::size_t i = 0; i < state.Users.size(); ++i) {
        const User_Entry& entry = state.Users[i];
        out.Name(entry.Name);
        out.Name(entry.Hash);
        Vorn::Replacement::Add_Named_Cap(caps, Cap_Name("User", i), entry.User);
        Vorn::Replacement::Add_Named_Cap(caps, Cap_Name("Control", i), entry.Control);
        Vorn::Replacement::Add_Named_Cap(caps, Cap_Name("Home", i), entry.Home);
        Vorn::Replacement::Add_Named_Cap(caps, Cap_Name("Bank", i), entry.Bank);
    }
    Vorn::Replacement::Add_Named_Cap(caps, "Find_Command", state.Find_Command);
    Vorn::Replacement::Add_Named_Cap(caps, "Cap_Set_Service", state.Cap_Set_Service);
    Vorn::Replacement::Add_Named_Cap(caps, "Clock", state.Clock);
    Vorn::Replacement::Add_Named_Cap(caps, "Kinds", state.Kinds);
}

// The saved state is outside input: read whole or refused.
void Read_State(Vorn::Streams::Root_Stream& stream, Vorn::Replacement::Named_Caps& caps) {
    Vorn::Replacement::State_Input in(stream, "auth: ");
    if (in.Word_32() != State_Format)
        throw Bad_State("auth: unknown format");
    // The state is built aside and moved into place at the end, so a Bad_State thrown halfway
    // leaves the global state as it was.
    Auth_State restored;
    restored.Auth_Identifier = in.Word_32();
    restored.Admin_Identifier = in.Word_32();
    const std::uint32_t count = in.Word_32();
    // Checked before the loop, so a damaged count such as 4000000000 is refused at once and does
    // not drive the reading.
    if (count > Max_Users)
        throw Bad_State("auth: more users than auth keeps");
    for (std::uint32_t i = 0; i < count; ++i) {
        User_Entry entry;
        entry.Name = in.Name();
        entry.Hash = in.Name();
        entry.User = Vorn::Replacement::Named_Cap(caps, Cap_Name("User", i));
        entry.Control = Vorn::Replacement::Named_Cap(caps, Cap_Name("Control", i));
        entry.Home = Vorn::Replacement::Named_Cap(caps, Cap_Name("Home", i));
        entry.Bank = Vorn::Replacement::Named_Cap(caps, Cap_Name("Bank", i));
        // Names must pass the same rules as in New_User. A hash has to be shorter than
        // crypto_pwhash_STRBYTES, because that size includes the closing zero byte.
        if (!Is_Name(entry.Name) || entry.Hash.empty() ||
            entry.Hash.size() >= crypto_pwhash_STRBYTES || entry.User == 0)
            throw Bad_State("auth: a user that is not whole");
        restored.Users.push_back(std::move(entry));
    }
    restored.Find_Command = Vorn::Replacement::Named_Cap(caps, "Find_Command");
    restored.Cap_Set_Service = Vorn::Replacement::Named_Cap(caps, "Cap_Set_Service");
    restored.Clock = Vorn::Replacement::Named_Cap(caps, "Clock");
    restored.Kinds = Vorn::Replacement::Named_Cap(caps, "Kinds");
    // Tells Run that the service caps came from the saved state, so it does not replace them with
    // those of its own launch.
    restored.Restored = true;
    state = std::move(restored);
}

} // namespace

void Run(Interfaces::Commands::Lookup::Client::Lookup_Client& find_command,
         Interfaces::Caps::Bank_Constructor::Client::Bank_Constructor_Client& cap_set_service,
         Interfaces::Time::Clock::Client::Clock_Client& clock,
         Interfaces::Files::Kind_Table::Client::Kind_Table_Client& kinds, Cap& auth_cap,
         Cap& admin_cap, Cap& control,
         Interfaces::Processes::Replaceable::Client::Replaceable_Client&,
         Interfaces::Streams::Reader::Client::Reader_Client&) {
    // sodium_init returns 1 when the library is already set up, so only a negative result is a
    // failure.
    if (sodium_init() < 0)
        throw Last_Chance::Failed("auth: the password hashes cannot be made");
    const Launch::Launch_Call& call = Program_Launch_Call();
    const Cap previous = Launch::Cap_Of(call, Previous_Slot);
    const Cap saved = Launch::Cap_Of(call, Saved_Slot);
    const Vorn::Replacement::Named_Caps caps =
        Vorn::Replacement::Inherit_Caps(previous, Vorn::Replacement::Program_Caps());
    Launch::Bind_Role(call, "Caps.Create_Endpoint", 0);
    // Make_User passes SC::Create_Endpoint_Capability() to the programs it starts, so this has to
    // be done before a user can be made.
    SC::Use_Capabilities(Vorn::Replacement::Named_Cap(caps, "Create_Endpoint"), 0, 0, 0);

    // Read_State runs through this call when there is a state to take over; the test of
    // state.Restored depends on it having finished.
    Vorn::Replacement::Start(previous, saved, caps, Read_State);
    if (!state.Restored) {
        state.Find_Command = Vorn::Replacement::Named_Cap(caps, "Find_Command");
        state.Cap_Set_Service = Vorn::Replacement::Named_Cap(caps, "Cap_Set_Service");
        // A launch names this cap "Clock_Service", while the saved state names it "Clock"; each
        // name has to match its own source.
        state.Clock = Vorn::Replacement::Named_Cap(caps, "Clock_Service");
        state.Kinds = Vorn::Replacement::Named_Cap(caps, "Kinds");
        // Only the command lookup is demanded, since no user's programs could be found without it.
        if (state.Find_Command == 0)
            throw Last_Chance::Failed(
                "auth: no Commands.Find_Command to start users' programs with");
    }
    find_command.Initialize(state.Find_Command);
    finder =
        std::make_unique<Interfaces::Commands::Lookup::Client::Lookup_Client>(state.Find_Command);
    own_bank =
        std::make_unique<Interfaces::Storage::Bank::Client::Bank_Client>(SC::Own_Bank::Cap());
    cap_set_service.Initialize(state.Cap_Set_Service);
    clock.Initialize(state.Clock);
    kinds.Initialize(state.Kinds);
    // The identifiers are 0 on a first start; after a takeover they are the ones the earlier
    // version saved.
    Users::Auth::Server::Attach(context, auth, state.Auth_Identifier);
    Users::Auth_Admin::Server::Attach(context, admin, state.Admin_Identifier);
    // Registers Write_State as the way to save the users when this version is replaced in its
    // turn.
    Vorn::Replacement::Attach(context, Write_State, state.Cap_Set_Service);
    auth_cap = Users::Auth::Server::Interface_Cap_Of(context, auth);
    admin_cap = Users::Auth_Admin::Server::Interface_Cap_Of(context, admin);
    control = Vorn::Replacement::Replaceable_Cap();
}

// Run has to come first: it attaches the objects to the context that is served here.
void Serve() {
    Vorn::Server::Start_Server(context);
}

} // namespace Vorn::Core::Auth
