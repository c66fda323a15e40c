// The console lock program stand-in. It serves its Console_Guard (who is signed in, told by the
// console supervisor) and Restorable: after a restart it looks whether the console came back
// locked, and if so asks on the lock terminal for the password and unlocks the console once auth
// accepts it.
#include <algorithm>
#include <array>
#include <string>

#include "library/clock/timer_waits.hpp"
#include "library/interfaces/processes/restorable_server.hpp"
#include "library/interfaces/screens/terminal_client.hpp"
#include "library/interfaces/users/console_guard_server.hpp"
#include "library/interfaces/users/user_client.hpp"
#include "library/kernel/system_calls.hpp"
#include "library/server/server.hpp"
#include "platform/servers/lock/lock_main.hpp"

namespace Vorn::Platform::Console_Lock {

namespace {

namespace SC = System_Calls;
namespace Users = Interfaces::Users;
namespace Restorable = Interfaces::Processes::Restorable;
namespace Terminal = Interfaces::Screens::Terminal;
using Invocation::Cap;

constexpr std::size_t Most_Name = 64;
constexpr std::size_t Most_Password = 128;
constexpr Invocation::Word Wrong_Password_Wait_Ms = 1000;

class Guard final : public Users::Console_Guard::Server::Console_Guard_Interface,
                    public Restorable::Server::Restorable_Interface {
  public:
    Cap Console_Guard_Cap() override;
    void Set_User(std::string_view user_name) override;
    Cap Restorable_Cap() override;
    void Restored() override;
};

struct Lock_State {
    Vorn::Server::Server_Context Context;
    Guard Served;
    Interfaces::Screens::Console_Lock::Client::Console_Lock_Client* Lock = nullptr;
    Users::Auth::Client::Auth_Client* Auth = nullptr;
    Interfaces::Time::Timer::Client::Timer_Client* Timer = nullptr;
    std::string User;
    // A restart was told: the console may be locked.
    bool Look = false;
};

Lock_State state;

Cap Guard::Console_Guard_Cap() {
    return Users::Console_Guard::Server::Cap_Of(state.Context, *this,
                                                Users::Console_Guard::Console_Guard_Interface);
}

void Guard::Set_User(std::string_view user_name) {
    state.User.assign(user_name.substr(0, Most_Name));
}

Cap Guard::Restorable_Cap() {
    return Restorable::Server::Cap_Of(state.Context, *this, Restorable::Restorable_Interface);
}

void Guard::Restored() {
    state.Look = true;
}

void Write(Terminal::Client::Terminal_Client& terminal, std::string_view text) {
    terminal.Write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// A line typed on the lock terminal, up to its line feed (carriage returns dropped, what passes
// the room not kept). False when the terminal refuses: the console is not locked any more.
bool Read_Line(Terminal::Client::Terminal_Client& terminal, std::string& line, std::size_t room) {
    line.clear();
    std::array<std::uint8_t, 256> typed{};
    for (;;) {
        std::uint64_t count = 0;
        try {
            count = terminal.Read(typed);
        } catch (const std::exception&) {
            return false;
        }
        if (count == 0) // the end of the input: an empty line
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

// The lock dialogue, until auth accepts a user and its password.
void Ask_For_Password() {
    if (!state.Lock->Is_Locked())
        return;
    auto terminal = state.Lock->Lock_Terminal();
    for (;;) {
        Write(terminal, "\nThis console is locked.\n");
        std::string name = state.User;
        if (name.empty()) {
            Write(terminal, "User name: ");
            if (!Read_Line(terminal, name, Most_Name))
                break;
            if (name.empty())
                continue;
            Write(terminal, "Password: ");
        } else {
            Write(terminal, "Password for " + name + ": ");
        }
        terminal.Disable_Echo();
        std::string password;
        const bool typed = Read_Line(terminal, password, Most_Password);
        terminal.Enable_Echo();
        Write(terminal, "\n");
        if (!typed)
            break;
        auto user = state.Auth->Login(name, password);
        std::fill(password.begin(), password.end(), '\0');
        if (user.Get_Interface() != 0) {
            user.Close();
            state.Lock->Unlock();
            break;
        }
        Write(terminal, "That is not the password.\n");
        try {
            Timer_Waits::Wait(*state.Timer, Wrong_Password_Wait_Ms);
        } catch (const std::exception&) {
        }
    }
    terminal.Close();
}

} // namespace

void Run(Interfaces::Caps::Cap::Client::Cap_Client& create_signal,
         Interfaces::Commands::Lookup::Client::Lookup_Client&,
         Interfaces::Time::Timer::Client::Timer_Client& timer_service,
         Interfaces::Screens::Console_Lock::Client::Console_Lock_Client& console_lock,
         Users::Auth::Client::Auth_Client& auth, Cap& lock) {
    SC::Use_Capabilities(0, 0, 0, create_signal.Get_Interface());
    state.Lock = &console_lock;
    state.Auth = &auth;
    state.Timer = &timer_service;
    Users::Console_Guard::Server::Attach(state.Context, state.Served);
    Restorable::Server::Attach(state.Context, state.Served);
    lock = Users::Console_Guard::Server::Interface_Cap_Of(state.Context, state.Served);
}

void Serve() {
    // The console may be locked already (the lock program started after a restart).
    state.Look = true;
    for (;;) {
        if (state.Look) {
            state.Look = false;
            try {
                Ask_For_Password();
            } catch (const std::exception&) {
                // A console or auth that cannot be reached now; the next restart looks again.
            }
        }
        Vorn::Server::Receive_Message(state.Context);
    }
}

} // namespace Vorn::Platform::Console_Lock
