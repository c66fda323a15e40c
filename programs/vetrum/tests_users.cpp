// Tests.Users: not built yet; each test skips without the roles it needs, else fails.
#include "programs/vetrum/tests_users.hpp"

#include "programs/vetrum/tests_output.hpp"

namespace Vorn::Tests::Users {

bool User_Test() {
    Output::Put("User test");
    return Output::Not_Built();
}

bool Session_Test() {
    Output::Put("Session test");
    return Output::Not_Built();
}

} // namespace Vorn::Tests::Users
