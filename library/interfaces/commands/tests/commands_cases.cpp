// The command lookup client against the commands test server (commands_server.cpp).
#include <cstdint>
#include <string>
#include <vector>

#include "library/interfaces/commands/lookup_client.hpp"
#include "library/interfaces/processes/launch_client.hpp"
#include "testing/harness/test_client.hpp"

namespace {

namespace Commands = Vorn::Interfaces::Commands;
using Commands::Lookup::Client::Lookup_Client;
using Vorn::Interfaces::Processes::Launch::Client::Launch_Client;
using Vorn::Invocation::Word;
using namespace Vorn::Testing::Harness;

// These numbers follow the order of the Offer calls in commands_server.cpp, so a new object there
// shifts those offered after it.
constexpr int Finder_Object = 0;
constexpr int Odd_Finder_Object = 1;

} // namespace

VORN_CLIENT_CASE(find_gives_the_launcher_of_the_named_command) {
    Lookup_Client finder(Object_Cap(Finder_Object));
    Launch_Client beta = finder.Find("beta");
    // Find only wraps the cap it received; the launcher is opened by its first call, Metadata
    // below.
    VORN_CHECK(!beta.Is_Open());
    // The log is taken before beta is used, so it covers just the opening of the finder and the
    // one Find.
    const auto log = Take_Log();
    const auto opening = Calls_On(log, Commands::Lookup::Lookup_Interface);
    VORN_CHECK_ONE_CALL_SENT(opening, 0, 0, 1);
    const auto find = Calls_On(log, Commands::Lookup::Find_Endpoint);
    VORN_CHECK_EQ(find.size(), 1u);
    // A failed size check above must not lead to reading find[0] from an empty list, hence the
    // guard.
    if (find.size() == 1) {
        // The name travels as buffer bytes alone: no words, and 4 bytes for "beta".
        VORN_CHECK_EQ(find[0].Word_Count, 0);
        VORN_CHECK_EQ(find[0].Buffer_Length, 4u);
        VORN_CHECK_EQ(std::string(find[0].Buffer.begin(), find[0].Buffer.begin() + 4), "beta");
    }
    VORN_CHECK_EQ(beta.Metadata(), "command beta");
    Launch_Client alpha = finder.Find("alpha");
    VORN_CHECK_EQ(alpha.Metadata(), "command alpha");
    alpha.Close();
    beta.Close();
    finder.Close();
}

VORN_CLIENT_CASE(unknown_and_unsendable_names_fail_as_find) {
    Lookup_Client finder(Object_Cap(Finder_Object));
    VORN_CHECK_INVOCATION_ERROR(finder.Find("gamma"), "Commands.Lookup.Find");
    // The server compares names exactly, so "Alpha" does not match "alpha".
    VORN_CHECK_INVOCATION_ERROR(finder.Find("Alpha"), "Commands.Lookup.Find");
    // The finder is open by now and the log is emptied here, so anything logged next could only
    // come from the oversized name.
    Take_Log();
    // A name longer than the invoke buffer fails the same way and is not sent.
    VORN_CHECK_INVOCATION_ERROR(finder.Find(std::string(4097, 'a')), "Commands.Lookup.Find");
    VORN_CHECK_EQ(Take_Log().size(), 0u);
    // One that fills it exactly is sent (and not found).
    VORN_CHECK_INVOCATION_ERROR(finder.Find(std::string(4096, 'a')), "Commands.Lookup.Find");
    const auto sent = Calls_On(Take_Log(), Commands::Lookup::Find_Endpoint);
    VORN_CHECK_EQ(sent.size(), 1u);
    if (sent.size() == 1)
        VORN_CHECK_EQ(sent[0].Buffer_Length, 4096u);
    finder.Close();
    // On the null cap the failure comes while opening, before Find is sent, so the error names
    // Open.
    Lookup_Client none(0);
    VORN_CHECK_INVOCATION_ERROR(none.Find("alpha"), "Commands.Lookup.Open");
}

VORN_CLIENT_CASE(find_without_a_cap_gives_a_launcher_on_the_null_cap) {
    Lookup_Client finder(Object_Cap(Odd_Finder_Object));
    Launch_Client launcher = finder.Find("alpha");
    // The missing cap is no error in Find itself. It shows as interface 0 here, and as a failed
    // opening once Metadata needs the launcher.
    VORN_CHECK_EQ(launcher.Get_Interface(), 0u);
    VORN_CHECK_INVOCATION_ERROR(launcher.Metadata(), "Processes.Launch.Open");
    finder.Close();
}
