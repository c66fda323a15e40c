// The rights broker: policies by user name, grants of roles under sudo, and their revocation.
// A grant's cap is an object of the broker's own that passes each call on to the role's
// service; finishing the grant makes it refuse every call from then on.
#include "platform/servers/rights/rights_main.hpp"

#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "library/interfaces/time/clock_admin_server.hpp"
#include "library/interfaces/users/rights_admin_server.hpp"
#include "library/interfaces/users/rights_server.hpp"
#include "library/interfaces/users/user_client.hpp"
#include "library/server/server.hpp"

namespace Vorn::Core::Rights {

namespace {

namespace Users = Interfaces::Users;
namespace CA = Interfaces::Time::Clock_Admin;
using Invocation::Cap;
using Invocation::Word;

// The roles the broker grants, and the policies that allow each.
constexpr std::string_view Clock_Admin_Role = "Clock_Admin_Service";
const std::set<std::string, std::less<>> Policies = {"*", "time"};
// Grants kept at most; past it a request is refused.
constexpr std::size_t Max_Grants = 4096;

Vorn::Server::Server_Context context;
CA::Client::Clock_Admin_Client* clock_admin = nullptr;
std::map<std::string, std::set<std::string, std::less<>>, std::less<>> allowed; // name -> policies

[[noreturn]] void Refuse(const std::string& reason) {
    throw std::runtime_error("rights: " + reason);
}

// The name of the user whose cap came with the call; the cap is the broker's to drop after.
std::string Name_Of(Users::User::User_Object& user) {
    auto* client = dynamic_cast<Users::User::Client::User_Client*>(&user);
    if (client == nullptr || client->Get_Interface() == 0)
        Refuse("no user");
    std::string name;
    try {
        name = client->Name();
    } catch (...) {
        client->Close();
        throw;
    }
    client->Close();
    return name;
}

// A granted Clock_Admin_Service: the clock's administration, passed on while the grant lasts.
class Clock_Grant final : public CA::Server::Clock_Admin_Interface {
  public:
    explicit Clock_Grant(std::string owner) : owner_(std::move(owner)) {}
    const std::string& Owner() const { return owner_; }
    void Revoke() { revoked_ = true; }

    Cap Clock_Cap() override { return CA::Server::Cap_Of(context, *this, CA::Clock_Interface); }
    Cap Clock_Admin_Cap() override {
        return CA::Server::Cap_Of(context, *this, CA::Clock_Admin_Interface);
    }
    std::uint64_t Monotonic() override { return Service().Monotonic(); }
    std::uint64_t Realtime() override { return Service().Realtime(); }
    bool Realtime_Is_Trusted() override { return Service().Realtime_Is_Trusted(); }
    void Set_Realtime(std::uint64_t time) override { Service().Set_Realtime(time); }

  private:
    CA::Client::Clock_Admin_Client& Service() {
        if (revoked_)
            Refuse("the grant is finished");
        return *clock_admin;
    }

    std::string owner_;
    bool revoked_ = false;
};

std::map<Word, std::unique_ptr<Clock_Grant>> grants;
Word last_grant = 0;

class Rights_Object final : public Users::Rights::Server::Rights_Interface {
  public:
    Cap Rights_Cap() override {
        return Users::Rights::Server::Cap_Of(context, *this, Users::Rights::Rights_Interface);
    }

    Users::Rights::Grant Request(Users::User::User_Object& user, std::string_view role_text,
                                 Word sudo) override {
        // The text lies in the invoke buffer, which the call to the user overwrites.
        const std::string role(role_text);
        const std::string name = Name_Of(user);
        if (sudo != 1 || role != Clock_Admin_Role || clock_admin == nullptr ||
            clock_admin->Get_Interface() == 0)
            return {};
        const auto policies = allowed.find(name);
        if (policies == allowed.end() ||
            (!policies->second.contains("*") && !policies->second.contains("time")))
            return {};
        if (grants.size() >= Max_Grants)
            Refuse("too many grants are held");
        const Word number = ++last_grant;
        Clock_Grant& grant =
            *grants.emplace(number, std::make_unique<Clock_Grant>(name)).first->second;
        CA::Server::Attach(context, grant);
        return {number, CA::Server::Interface_Cap_Of(context, grant)};
    }

    void Finish(Users::User::User_Object& user, Word number) override {
        const std::string name = Name_Of(user);
        const auto grant = grants.find(number);
        if (grant == grants.end() || grant->second->Owner() != name)
            return; // only the user it was granted to ends a grant
        grant->second->Revoke();
    }
};

class Policy_Object final : public Users::Rights_Admin::Server::Rights_Admin_Interface {
  public:
    Cap Rights_Admin_Cap() override {
        return Users::Rights_Admin::Server::Cap_Of(context, *this,
                                                   Users::Rights_Admin::Rights_Admin_Interface);
    }

    // Mode 1 allows the user the policy's roles; other modes do not exist.
    Word Allow(std::string_view user, std::string_view policy, Word mode) override {
        if (mode != 1 || user.empty() || !Policies.contains(policy))
            return 0;
        allowed[std::string(user)].insert(std::string(policy));
        return 1;
    }
};

Rights_Object rights;
Policy_Object policy;

} // namespace

void Run(CA::Client::Clock_Admin_Client& admin, Interfaces::Caps::Cap::Client::Cap_Client&,
         Cap& rights_cap, Cap& policy_cap) {
    clock_admin = &admin;
    Users::Rights::Server::Attach(context, rights);
    Users::Rights_Admin::Server::Attach(context, policy);
    rights_cap = Users::Rights::Server::Interface_Cap_Of(context, rights);
    policy_cap = Users::Rights_Admin::Server::Interface_Cap_Of(context, policy);
}

void Serve() {
    Vorn::Server::Start_Server(context);
}

} // namespace Vorn::Core::Rights
