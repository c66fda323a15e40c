// The console supervisor stand-in: once told to run, or after a restart, it signs users in on the
// console one after another. Each signed-in user's first process (the shell) runs in a new
// session bank of the user's with the console as its standard streams and the supervisor's
// services as its roles; when it ends, the user is signed out. The calls that came meanwhile are
// taken between two sign-ins.
#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "library/interfaces/processes/restorable_server.hpp"
#include "library/interfaces/storage/bank_client.hpp"
#include "library/interfaces/users/supervisor_server.hpp"
#include "library/interfaces/users/user_client.hpp"
#include "library/kernel/system_calls.hpp"
#include "library/launch/command_line_launch_client.hpp"
#include "library/server/server.hpp"
#include "platform/servers/supervisor/supervisor_main.hpp"

namespace Vorn::Platform::Supervisor {

namespace {

namespace SC = System_Calls;
namespace Users = Interfaces::Users;
namespace Restorable = Interfaces::Processes::Restorable;
namespace Launching = Command_Line::Launch_Client;
using Invocation::Cap;
using Terminal_Client = Interfaces::Screens::Terminal::Client::Terminal_Client;

constexpr std::size_t Most_Name = 64;
constexpr std::size_t Most_Password = 128;
// Sign-ins stop after this many console reads in a row fail (the console is gone); a restart or
// Run starts them again.
constexpr int Most_Failed_Reads = 3;

class Served_Supervisor final : public Users::Supervisor::Server::Supervisor_Interface,
                                public Restorable::Server::Restorable_Interface {
  public:
    Cap Supervisor_Cap() override;
    void Run() override;
    Cap Restorable_Cap() override;
    void Restored() override;
};

struct Supervisor_State {
    Vorn::Server::Server_Context Context;
    Served_Supervisor Served;
    Terminal_Client* Console = nullptr;
    Users::Auth::Client::Auth_Client* Auth = nullptr;
    Users::Console_Guard::Client::Console_Guard_Client* Lock = nullptr;
    // The roles the users' shells get, by name (null ones are left out).
    std::vector<std::pair<std::string, Cap>> Session_Roles;
    bool Signing_In = false;
    int Failed_Reads = 0;
};

Supervisor_State state;

Cap Served_Supervisor::Supervisor_Cap() {
    return Users::Supervisor::Server::Cap_Of(state.Context, *this,
                                             Users::Supervisor::Supervisor_Interface);
}

void Served_Supervisor::Run() {
    state.Signing_In = true;
    state.Failed_Reads = 0;
}

Cap Served_Supervisor::Restorable_Cap() {
    return Restorable::Server::Cap_Of(state.Context, *this, Restorable::Restorable_Interface);
}

void Served_Supervisor::Restored() {
    Run();
}

void Write(std::string_view text) {
    state.Console->Write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// A line typed on the console, up to its line feed (carriage returns dropped, what passes the
// room not kept; the end of the input ends the line). False when the console refused the read.
bool Read_Line(std::string& line, std::size_t room) {
    line.clear();
    std::array<std::uint8_t, 256> typed{};
    for (;;) {
        std::uint64_t count = 0;
        try {
            count = state.Console->Read(typed);
        } catch (const std::exception&) {
            if (++state.Failed_Reads >= Most_Failed_Reads)
                state.Signing_In = false;
            return false;
        }
        state.Failed_Reads = 0;
        if (count == 0)
            return true;
        for (std::size_t i = 0; i < std::min<std::uint64_t>(count, typed.size()); ++i) {
            const char c = static_cast<char>(typed[i]);
            if (c == '\n')
                return true;
            if (c != '\r' && line.size() < room)
                line += c;
        }
    }
}

void Tell_Lock(std::string_view name) {
    if (state.Lock == nullptr || state.Lock->Get_Interface() == 0)
        return;
    try {
        state.Lock->Set_User(name);
    } catch (const std::exception&) {
    }
}

// The user's first process in a new session bank, waited for; the failure's text, or nothing.
std::string Run_Session(Users::User::Client::User_Client& user) {
    auto bank = user.New_Session();
    auto first = user.First_Process();
    const Cap launch = first.Launch_Command(bank.Get_Interface());
    first.Close();
    if (launch == 0)
        return "the user has no first process";
    Launching::Launch_Request request;
    Launching::Start(request, launch);
    Launching::Add_Cap(request, "Caps.Create_Endpoint", SC::Create_Endpoint_Capability());
    // A program's standard streams are the console's Read and Write methods.
    Launching::Add_Optional_Cap(request, "Streams.Standard_Input",
                                state.Console->Read_Method_Cap());
    Launching::Add_Optional_Cap(request, "Streams.Standard_Output",
                                state.Console->Write_Method_Cap());
    Launching::Add_Optional_Cap(request, "Streams.Standard_Error",
                                state.Console->Write_Method_Cap());
    Launching::Add_Optional_Cap(request, "Screens.Console", state.Console->Get_Interface());
    Launching::Add_Optional_Cap(request, "Users.User", user.Get_Interface());
    for (const auto& [name, cap] : state.Session_Roles)
        Launching::Add_Optional_Cap(request, name, cap);
    std::string failure;
    try {
        Launching::Launch(request);
    } catch (const std::exception& ended) {
        failure = ended.what();
    }
    SC::Delete_Cap(launch);
    return failure;
}

// A session that cannot be started (no bank, no first process, exec refusing its launch) is
// the sign-out's reason, never passed over in silence.
std::string Run_Shell(Users::User::Client::User_Client& user) {
    try {
        return Run_Session(user);
    } catch (const std::exception& refused) {
        return refused.what();
    }
}

// One sign-in and the session it starts.
void Sign_In() {
    Write("\nlogin: ");
    std::string name;
    if (!Read_Line(name, Most_Name) || name.empty())
        return;
    Write("Password: ");
    state.Console->Disable_Echo();
    std::string password;
    const bool typed = Read_Line(password, Most_Password);
    state.Console->Enable_Echo();
    Write("\n");
    if (!typed)
        return;
    auto user = state.Auth->Login(name, password);
    std::fill(password.begin(), password.end(), '\0');
    if (user.Get_Interface() == 0) {
        Write("Login incorrect.\n");
        return;
    }
    Tell_Lock(name);
    const std::string failure = Run_Shell(user);
    Tell_Lock("");
    user.Close();
    Write(failure.empty() ? "\nSigned out.\n" : "\nSigned out: " + failure + "\n");
}

} // namespace

void Run(Terminal_Client& console, Interfaces::Caps::Cap::Client::Cap_Client& create_signal,
         Interfaces::Commands::Lookup::Client::Lookup_Client& find_command,
         Interfaces::Caps::Cap::Client::Cap_Client& timer_service,
         Interfaces::Caps::Cap::Client::Cap_Client& clock_service,
         Interfaces::Caps::Cap::Client::Cap_Client& rights_service,
         Interfaces::Caps::Cap::Client::Cap_Client& system_directory,
         Interfaces::Caps::Cap::Client::Cap_Client& remote_hosts_service,
         Interfaces::Caps::Cap::Client::Cap_Client& status_service,
         Interfaces::Caps::Cap::Client::Cap_Client& resolver_service,
         Interfaces::Caps::Cap::Client::Cap_Client& http_service,
         Interfaces::Caps::Cap::Client::Cap_Client& system_statistics_service,
         Interfaces::Caps::Cap::Client::Cap_Client& observing_service,
         Users::Auth::Client::Auth_Client& auth, Interfaces::Caps::Cap::Client::Cap_Client&,
         Users::Console_Guard::Client::Console_Guard_Client& lock, Cap& supervisor) {
    SC::Use_Capabilities(0, 0, 0, create_signal.Get_Interface());
    state.Console = &console;
    state.Auth = &auth;
    state.Lock = &lock;
    state.Session_Roles = {
        {"Caps.Rescind_Cap", SC::Rescind_Cap_Capability()},
        {"Caps.Create_Signal", create_signal.Get_Interface()},
        {"Commands.Find_Command", find_command.Get_Interface()},
        {"Time.Timer_Service", timer_service.Get_Interface()},
        {"Time.Clock_Service", clock_service.Get_Interface()},
        {"Users.Rights_Service", rights_service.Get_Interface()},
        {"Files.System_Directory", system_directory.Get_Interface()},
        {"Network.Remote_Hosts_Service", remote_hosts_service.Get_Interface()},
        {"Network.Status_Service", status_service.Get_Interface()},
        {"Network.Resolver_Service", resolver_service.Get_Interface()},
        {"Network.HTTP_Service", http_service.Get_Interface()},
        {"Processes.System_Statistics_Service", system_statistics_service.Get_Interface()},
        {"Processes.Observing_Service", observing_service.Get_Interface()},
    };
    Users::Supervisor::Server::Attach(state.Context, state.Served);
    Restorable::Server::Attach(state.Context, state.Served);
    supervisor = Users::Supervisor::Server::Interface_Cap_Of(state.Context, state.Served);
}

void Serve() {
    for (;;) {
        if (!state.Signing_In) {
            Vorn::Server::Receive_Message(state.Context);
            continue;
        }
        while (Vorn::Server::Receive_Waiting_Message(state.Context)) {
        }
        if (state.Signing_In && state.Console->Get_Interface() != 0) {
            try {
                Sign_In();
            } catch (const std::exception&) {
                // The console or auth failed one call: the next sign-in starts afresh, unless
                // the console keeps failing.
                if (++state.Failed_Reads >= Most_Failed_Reads)
                    state.Signing_In = false;
            }
        } else {
            state.Signing_In = false;
        }
    }
}

} // namespace Vorn::Platform::Supervisor
