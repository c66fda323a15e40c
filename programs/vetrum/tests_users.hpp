// Tests.Users: the user and session tests.
// Each test writes its printed name first; those not built yet then fail.
#pragma once

namespace Vorn::Tests::Users {

bool User_Test();    // "User test"
bool Session_Test(); // "Session test"

} // namespace Vorn::Tests::Users
