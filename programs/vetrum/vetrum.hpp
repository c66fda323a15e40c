// Vorn.Core.Vetrum: the self-test driver. It hands the caps of its roles to the test registry,
// runs the 80 self tests one after another, writes each test's line and a summary, and fails
// when any test failed.
#pragma once

#include <array>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "library/interfaces/caps/bank_constructor_client.hpp"
#include "library/interfaces/caps/cap_client.hpp"
#include "library/interfaces/commands/lookup_client.hpp"
#include "library/interfaces/network/http_client.hpp"
#include "library/interfaces/network/remote_hosts_client.hpp"
#include "library/interfaces/network/resolver_client.hpp"
#include "library/interfaces/network/status_client.hpp"
#include "library/interfaces/processes/replacer_client.hpp"
#include "library/interfaces/screens/surface_client.hpp"
#include "library/interfaces/storage/bank_client.hpp"
#include "library/interfaces/time/clock_client.hpp"
#include "library/interfaces/time/timer_client.hpp"

namespace Vorn::Core::Vetrum {

// The program's one exception: some self test failed.
struct Self_Tests_Failed : std::runtime_error {
    explicit Self_Tests_Failed(const std::string& message) : std::runtime_error(message) {}
};

// A self test: True when it passed or was skipped.
using Test = bool (*)();

constexpr int Test_Count = 80;
// Where the driver writes "PASS" or "FAIL".
constexpr int Result_Column = 50;

// The 80 tests in run order.
const std::array<Test, Test_Count>& Test_List();

// What the run counted.
struct Summary {
    int Passed = 0;
};

// Runs the tests of the list in order and writes the report; the tests' exceptions are reported
// and the run goes on. The summary line is written; nothing is raised.
Summary Run_Tests(std::span<const Test> tests);
// The summary line: "Test result: tests 80; passed P; score S%".
std::string Summary_Line(int tests, int passed);

// The body: the set-up of the registry in the roles' order, the 80 tests, the summary, and
// Self_Tests_Failed ("F of 80 self tests failed") when any failed.
void Run(Interfaces::Commands::Lookup::Client::Lookup_Client& find_command,
         Interfaces::Time::Clock::Client::Clock_Client& clock,
         Interfaces::Storage::Bank::Client::Bank_Client& storage,
         Interfaces::Screens::Surface::Client::Surface_Client& screen,
         Interfaces::Caps::Cap::Client::Cap_Client& create_signal,
         Interfaces::Caps::Bank_Constructor::Client::Bank_Constructor_Client& cap_set_service,
         Interfaces::Processes::Replacer::Client::Replacer_Client& replace_process,
         Interfaces::Time::Timer::Client::Timer_Client& timer,
         Interfaces::Network::Remote_Hosts::Client::Remote_Hosts_Client& remote_hosts,
         Interfaces::Network::Status::Client::Status_Client& status,
         Interfaces::Network::Resolver::Client::Resolver_Client& resolver,
         Interfaces::Network::Http::Client::Http_Client& http);

} // namespace Vorn::Core::Vetrum
