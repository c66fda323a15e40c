// The user program: one user's name, home directory, sessions and first process, served as a
// Users.User that a new version can take over through the replacement layer.
#include "platform/servers/user/user_main.hpp"

#include <memory>
#include <string>
#include <vector>

#include "library/interfaces/users/user_server.hpp"
#include "library/kernel/system_calls.hpp"
#include "library/replacement/replacement.hpp"
#include "library/runtime/last_chance.hpp"
#include "library/server/server.hpp"

namespace Vorn::Core::User {

namespace {

namespace Launch = Command_Line::Launch;
namespace Users = Interfaces::Users;
namespace SC = System_Calls;
using Invocation::Cap;
using Vorn::Replacement::Bad_State;

constexpr int Previous_Slot = 5;
constexpr int Saved_Slot = 6;
// The format of the user's part of a saved state.
constexpr std::uint32_t State_Format = 1;

Vorn::Server::Server_Context context;

struct User_State {
    std::string Name;
    Cap Home = 0;
    Cap Bank = 0;
    Cap First_Process = 0;
    Cap Cap_Set_Service = 0;
    Vorn::Server::Identifier Identifier = 0; // the user object's, kept across versions
    bool Restored = false;
};
User_State state;
// The client of the user's bank, opened once: a client closed would delete the bank's cap.
std::unique_ptr<Interfaces::Storage::Bank::Client::Bank_Client> bank;
std::vector<Cap> sent; // caps handed on in the reply being made, deleted after it

class User_Object final : public Users::User::Server::User_Interface {
  public:
    Cap Named_Cap() override { return Cap_For(Users::User::Named_Interface); }
    Cap User_Cap() override { return Cap_For(Users::User::User_Interface); }
    std::string Name() override { return state.Name; }

    Interfaces::Files::Writable_Directory::Client::Writable_Directory_Client
    Home_Directory() override {
        return Interfaces::Files::Writable_Directory::Client::Writable_Directory_Client::To_Client(
            state.Home);
    }

    // A session is a sub-bank of the user's bank: everything made in it is given back when the
    // session's bank is destroyed.
    Interfaces::Storage::Bank::Client::Bank_Client New_Session() override {
        const Cap session = bank->Create_Sub_Bank(0, 0).Get_Interface();
        sent.push_back(session);
        return Interfaces::Storage::Bank::Client::Bank_Client::To_Client(session);
    }

    Interfaces::Processes::Launch::Client::Launch_Client First_Process() override {
        return Interfaces::Processes::Launch::Client::Launch_Client::To_Client(state.First_Process);
    }

    std::uint64_t Observer_Token() override { return bank->Observer_Token(); }

  private:
    Cap Cap_For(std::uint64_t id) { return Users::User::Server::Cap_Of(context, *this, id); }
};

User_Object user;

void Write_State(Vorn::Streams::Root_Stream& stream, Vorn::Replacement::Named_Caps& caps) {
    Vorn::Replacement::State_Output out(stream);
    out.Word_32(State_Format);
    out.Word_32(Users::User::Server::Identifier_Of(context, user));
    out.Name(state.Name);
    Vorn::Replacement::Add_Named_Cap(caps, "Home", state.Home);
    Vorn::Replacement::Add_Named_Cap(caps, "Bank", state.Bank);
    Vorn::Replacement::Add_Named_Cap(caps, "First_Process", state.First_Process);
    Vorn::Replacement::Add_Named_Cap(caps, "Cap_Set_Service", state.Cap_Set_Service);
}

// The saved state is outside input: read whole or refused.
void Read_State(Vorn::Streams::Root_Stream& stream, Vorn::Replacement::Named_Caps& caps) {
    Vorn::Replacement::State_Input in(stream, "user: ");
    if (in.Word_32() != State_Format)
        throw Bad_State("user: unknown format");
    const Vorn::Server::Identifier identifier = in.Word_32();
    std::string name = in.Name();
    const Cap home = Vorn::Replacement::Named_Cap(caps, "Home");
    const Cap bank = Vorn::Replacement::Named_Cap(caps, "Bank");
    if (name.empty() || home == 0 || bank == 0)
        throw Bad_State("user: a state without a name, a home or a bank");
    state.Identifier = identifier;
    state.Name = std::move(name);
    state.Home = home;
    state.Bank = bank;
    state.First_Process = Vorn::Replacement::Named_Cap(caps, "First_Process");
    state.Cap_Set_Service = Vorn::Replacement::Named_Cap(caps, "Cap_Set_Service");
    state.Restored = true;
}

} // namespace

void Run(Interfaces::Caps::Bank_Constructor::Client::Bank_Constructor_Client& cap_set_service,
         std::string_view name,
         Interfaces::Files::Writable_Directory::Client::Writable_Directory_Client& home,
         Interfaces::Storage::Bank::Client::Bank_Client& bank_role,
         Interfaces::Processes::Launch::Client::Launch_Client& first_process, Cap& user_cap,
         Cap& control, Interfaces::Processes::Replaceable::Client::Replaceable_Client&,
         Interfaces::Streams::Reader::Client::Reader_Client&) {
    const Launch::Launch_Call& call = Program_Launch_Call();
    const Cap previous = Launch::Cap_Of(call, Previous_Slot);
    const Cap saved = Launch::Cap_Of(call, Saved_Slot);
    const Vorn::Replacement::Named_Caps caps =
        Vorn::Replacement::Inherit_Caps(previous, Vorn::Replacement::Program_Caps());
    Launch::Bind_Role(call, "Caps.Create_Endpoint", 0);
    Launch::Bind_Role(call, "Caps.Cap_Set_Service", 1);
    SC::Use_Capabilities(Vorn::Replacement::Named_Cap(caps, "Create_Endpoint"), 0, 0, 0);

    Vorn::Replacement::Start(previous, saved, caps, Read_State);
    if (!state.Restored) {
        // A replaceable program's caps come as named caps (the version replaced may give them).
        state.Name = std::string(name);
        state.Home = Vorn::Replacement::Named_Cap(caps, "Home");
        state.Bank = Vorn::Replacement::Named_Cap(caps, "Bank");
        state.First_Process = Vorn::Replacement::Named_Cap(caps, "First_Process");
        state.Cap_Set_Service = Vorn::Replacement::Named_Cap(caps, "Cap_Set_Service");
        if (state.Name.empty() || state.Home == 0 || state.Bank == 0)
            throw Last_Chance::Failed("user: a user needs a name, a home directory and a bank");
    }
    home.Initialize(state.Home);
    bank_role.Initialize(state.Bank);
    first_process.Initialize(state.First_Process);
    cap_set_service.Initialize(state.Cap_Set_Service);
    bank = std::make_unique<Interfaces::Storage::Bank::Client::Bank_Client>(state.Bank);
    Users::User::Server::Attach(context, user, state.Identifier);
    Vorn::Replacement::Attach(context, Write_State, state.Cap_Set_Service);
    user_cap = Users::User::Server::Interface_Cap_Of(context, user);
    control = Vorn::Replacement::Replaceable_Cap();
}

void Serve() {
    for (;;) {
        Vorn::Server::Receive_Message(context);
        for (const Cap cap : sent)
            SC::Delete_Cap(cap);
        sent.clear();
    }
}

} // namespace Vorn::Core::User
