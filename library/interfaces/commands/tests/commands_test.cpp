// The command lookup client in one process and its test server in another, on the host
// kernel; each test runs one case of commands_cases.cpp.
#include <gtest/gtest.h>

#include "testing/harness/test_pair.hpp"

namespace {

using Vorn::Testing::Harness::Server_And_Client;

TEST(Command_Lookup_Client, FindGivesTheLauncherOfTheNamedCommand) {
    VORN_EXPECT_CASE(Server_And_Client(), "find_gives_the_launcher_of_the_named_command");
}

TEST(Command_Lookup_Client, UnknownAndUnsendableNamesFailAsFind) {
    VORN_EXPECT_CASE(Server_And_Client(), "unknown_and_unsendable_names_fail_as_find");
}

TEST(Command_Lookup_Client, FindWithoutACapGivesALauncherOnTheNullCap) {
    VORN_EXPECT_CASE(Server_And_Client(), "find_without_a_cap_gives_a_launcher_on_the_null_cap");
}

} // namespace
