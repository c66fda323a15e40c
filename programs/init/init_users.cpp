// The first-user dialogue on the console, the user's creation and the checks after it.
#include "programs/init/init_users.hpp"

#include <cstring>

#include "library/interfaces/files/writable_directory_client.hpp"
#include "library/interfaces/files/writable_file_client.hpp"
#include "library/interfaces/screens/terminal_client.hpp"
#include "library/interfaces/users/auth_admin_client.hpp"
#include "library/interfaces/users/auth_client.hpp"
#include "library/interfaces/users/rights_admin_client.hpp"
#include "library/interfaces/users/rights_client.hpp"
#include "library/interfaces/users/user_client.hpp"
#include "library/kernel/system_calls.hpp"
#include "programs/init/init_library.hpp"
#include "programs/init/init_restore_requests.hpp"
#include "programs/init/init_system_servers.hpp"
#include "programs/init/init_tests.hpp"

namespace Vorn::Init::Users {

namespace SC = Vorn::System_Calls;
namespace Terminal = Vorn::Interfaces::Screens::Terminal::Client;
namespace Auth_Client = Vorn::Interfaces::Users::Auth::Client;
namespace Auth_Admin_Client = Vorn::Interfaces::Users::Auth_Admin::Client;
namespace User_Client = Vorn::Interfaces::Users::User::Client;
namespace Rights_Client = Vorn::Interfaces::Users::Rights::Client;
namespace Rights_Admin_Client = Vorn::Interfaces::Users::Rights_Admin::Client;
namespace Directory_Client = Vorn::Interfaces::Files::Writable_Directory::Client;

namespace {

constexpr std::string_view Name_Rule =
    "A user name is from 1 to 64 letters, digits, '_', '-' and '.'.\n";

// The console as a terminal, with the typed bytes that came beyond the line last read.
class Console_Input {
  public:
    explicit Console_Input(Cap console) { Terminal::Initialize(terminal_, console); }
    ~Console_Input() {
        terminal_.Interface = 0; // the console stays init's
        Terminal::Close(terminal_);
    }
    Console_Input(const Console_Input&) = delete;
    Console_Input& operator=(const Console_Input&) = delete;

    void Write(std::string_view text) {
        Terminal::Write(terminal_,
                        std::span<const std::uint8_t>(
                            reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }
    void Echo(bool on) {
        on ? Terminal::Enable_Echo(terminal_) : Terminal::Disable_Echo(terminal_);
    }

    // Reads up to a line feed; carriage returns are dropped and what passes the room is not
    // kept. False when the input ended first (what came of the line is kept).
    bool Read_Line(std::span<char> out, std::size_t& length) {
        length = 0;
        for (;;) {
            if (next_ == end_ && !Fill())
                return false;
            const char c = static_cast<char>(pending_[next_++]);
            if (c == '\n')
                return true;
            if (c == '\r')
                continue;
            if (length < out.size())
                out[length++] = c;
        }
    }

  private:
    bool Fill() {
        const std::uint64_t count = Terminal::Read(terminal_, pending_);
        if (Terminal::Last_Call_Failed() || count == 0)
            return false;
        next_ = 0;
        end_ = static_cast<std::size_t>(count);
        return true;
    }

    Terminal::Terminal_Client terminal_{};
    std::array<std::uint8_t, 128> pending_{};
    std::size_t next_ = 0;
    std::size_t end_ = 0;
};

bool Allowed_Character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.';
}

First_User No_Console() {
    Put_Default("init: no console to ask for the first user on\n");
    return {};
}

// A file of the home holding the text.
void Put_Home_File(Directory_Client::Writable_Directory_Client& home, std::string_view name,
                   std::string_view text) {
    auto file = Directory_Client::Create_File(home, name);
    if (!Directory_Client::Last_Call_Failed() && file.Interface != 0) {
        namespace File_Client = Vorn::Interfaces::Files::Writable_File::Client;
        namespace Writer_Client = Vorn::Interfaces::Streams::Releasable_Writer::Client;
        auto writer = File_Client::Rewrite(file);
        Writer_Client::Write(writer,
                             std::span<const std::uint8_t>(
                                 reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
        Writer_Client::Release_And_Close(writer);
    }
    Vorn::Interfaces::Files::Writable_File::Client::Close(file);
}

// The user made through auth's user-creation cap, with its home greeting file; 0 when auth
// refused.
Cap Create_Home(const First_User& user) {
    const Cap creation = System_Servers::Kept().User_Creation;
    Auth_Admin_Client::Auth_Admin_Client admin{};
    Auth_Admin_Client::Initialize(admin, creation);
    auto made = Auth_Admin_Client::New_User(admin, user.Name_Text(), user.Password_Text());
    const bool ok = !Auth_Admin_Client::Last_Call_Failed() && made.Interface != 0;
    admin.Interface = 0;
    Auth_Admin_Client::Close(admin);
    if (!ok) {
        User_Client::Close(made);
        return 0;
    }
    auto home = User_Client::Home_Directory(made);
    if (!User_Client::Last_Call_Failed() && home.Interface != 0)
        Put_Home_File(home, ".orvelrc", "echo Welcome to Vorn\n");
    Directory_Client::Close(home);
    const Cap user_cap = made.Interface;
    made.Interface = 0;
    User_Client::Close(made);
    return user_cap;
}

// Whether the rights service gives the user the clock administration cap for the word;
// what it gives is given back at once.
bool Grants_Clock_Admin(Cap user, Word word) {
    Rights_Client::Rights_Client rights{};
    Rights_Client::Initialize(rights, System_Servers::Kept().Rights);
    const auto grant = Rights_Client::Request(rights, user, "Clock_Admin_Service", word);
    const bool granted = !Rights_Client::Last_Call_Failed() && grant.Role != 0;
    if (grant.Role != 0) {
        Rights_Client::Finish(rights, user, grant.Number);
        SC::Delete_Cap(grant.Role);
    }
    rights.Interface = 0;
    Rights_Client::Close(rights);
    return granted;
}

void Check_Rights(const First_User& user, Cap user_cap) {
    const Cap policy = System_Servers::Kept().Policy;
    Rights_Admin_Client::Rights_Admin_Client admin{};
    Rights_Admin_Client::Initialize(admin, policy);
    const Word answer = Rights_Admin_Client::Allow(admin, user.Name_Text(), "*", 1);
    const bool set = !Rights_Admin_Client::Last_Call_Failed() && answer == 1;
    Rights_Admin_Client::Close(admin); // the policy cap goes with it
    if (!set)
        return Put_Line({"init: unable to set the policy of ", user.Name_Text(), "\n"});
    const bool refused_without = !Grants_Clock_Admin(user_cap, 0);
    const bool granted_with = Grants_Clock_Admin(user_cap, 1);
    Put_Default(refused_without && granted_with ? "rights: policy checked\n"
                                                : "init: rights check failed\n");
}

} // namespace

bool Name_Allowed(std::string_view name) {
    if (name.empty() || name.size() > Max_Name)
        return false;
    for (const char c : name) {
        if (!Allowed_Character(c))
            return false;
    }
    return true;
}

First_User Ask_First_User(Cap console) {
    if (console == 0)
        return No_Console();
    First_User user;
    Console_Input input(console);
    input.Write("\nCreate the first user.\n");
    for (;;) {
        input.Write("User name: ");
        if (!input.Read_Line(user.Name, user.Name_Length))
            return No_Console();
        if (Name_Allowed(user.Name_Text()))
            break;
        input.Write(Name_Rule);
    }
    for (;;) {
        input.Echo(false);
        input.Write("Password: ");
        std::array<char, Max_Password> again{};
        std::size_t again_length = 0;
        bool ended = !input.Read_Line(user.Password, user.Password_Length);
        if (!ended) {
            input.Write("\nPassword again: ");
            ended = !input.Read_Line(again, again_length);
        }
        input.Write("\n");
        input.Echo(true);
        if (ended) {
            First_User none = No_Console();
            return none;
        }
        if (user.Password_Length == 0) {
            input.Write("The password is empty.\n");
            continue;
        }
        if (user.Password_Text() != std::string_view(again.data(), again_length)) {
            input.Write("The passwords are not the same.\n");
            continue;
        }
        return user;
    }
}

bool Check_Login(Cap auth, std::string_view name, std::string_view password) {
    Auth_Client::Auth_Client client{};
    Auth_Client::Initialize(client, auth);
    auto user = Auth_Client::Login(client, name, password);
    const bool accepted = !Auth_Client::Last_Call_Failed() && user.Interface != 0;
    User_Client::Close(user);
    client.Interface = 0;
    Auth_Client::Close(client);
    return accepted;
}

void Create_First_User() {
    const First_User user = Ask_First_User(Restore_Requests::Kept().Console);
    if (user.Name_Length == 0)
        return;
    Put_Line({"creating user ", user.Name_Text(), "\n"});
    const Cap user_cap = Create_Home(user);
    if (user_cap == 0)
        return Put_Line({"init: unable to create user ", user.Name_Text(), "\n"});

    // The login with the password, and its refusal with one letter more.
    std::array<char, Max_Password + 1> wrong{};
    std::memcpy(wrong.data(), user.Password.data(), user.Password_Length);
    wrong[user.Password_Length] = 'x';
    const Cap auth = System_Servers::Kept().Auth;
    const bool accepted = Check_Login(auth, user.Name_Text(), user.Password_Text());
    const bool refused = !Check_Login(auth, user.Name_Text(),
                                      std::string_view(wrong.data(), user.Password_Length + 1));
    Put_Default(accepted && refused ? "auth: login checked\n" : "init: login check failed\n");
    if (Flags().Test_Install)
        Put_Default(Tests::Auth_Replace_Test(user.Name_Text(), user.Password_Text())
                        ? "init: auth replace test: PASS\n"
                        : "init: auth replace test: FAIL\n");
    SC::Delete_Cap(System_Servers::Kept().Auth_Replacement);
    Check_Rights(user, user_cap);
    SC::Delete_Cap(user_cap);
}

void Wait_For_Enter(Cap console, std::string_view prompt) {
    if (console == 0)
        return;
    Console_Input input(console);
    input.Write(prompt);
    std::array<char, Max_Enter_Line> line{};
    std::size_t length = 0;
    input.Read_Line(line, length);
}

} // namespace Vorn::Init::Users
