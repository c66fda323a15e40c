// The generated launch clients against launch_mirror.cpp, which describes each launch call it
// gets in the names of its four result caps.
#include <array>
#include <string>
#include <vector>

#include "library/interfaces/common/named_client.hpp"
#include "library/interfaces/core/auth_client.hpp"
#include "library/interfaces/core/calden_client.hpp"
#include "library/interfaces/core/directory_client.hpp"
#include "library/interfaces/core/fennow_client.hpp"
#include "library/interfaces/core/file_client.hpp"
#include "library/interfaces/core/kettrel_client.hpp"
#include "library/interfaces/core/kinds_client.hpp"
#include "library/interfaces/core/pipe_client.hpp"
#include "library/interfaces/core/render_client.hpp"
#include "library/interfaces/core/user_client.hpp"
#include "library/kernel/system_calls.hpp"
#include "testing/harness/test_client.hpp"

namespace {

namespace Core = Vorn::Core;
namespace SC = Vorn::System_Calls;
using Vorn::Interfaces::Common::Named::Client::Named_Client;
using namespace Vorn::Testing::Harness;

// Caps to hand over: one the launched program uses (its create-endpoint cap) and another that
// only has to arrive.
Cap Endpoints() {
    // The mirror passes the first cap it receives to Use_Capabilities before it makes its result
    // objects, so this one has to be a real create-endpoint cap.
    return SC::Create_Endpoint_Capability();
}
// The mirror reports only whether such a cap was null, so one signal cap can fill each remaining
// input of a launch.
Cap Some_Cap() {
    return SC::Create_Signal_Capability();
}

// Calls back into the launched mirror, which goes on serving its result objects after the launch
// reply. The client is closed again once the name has been copied out.
std::string Name_Of(Cap cap) {
    Named_Client named(cap);
    std::string name = named.Name();
    named.Close();
    return name;
}

// The description the mirror gives: its manifest, words, caps (1 not null, 0 null) and strings.
std::string Description(std::string_view manifest, std::string_view words, std::string_view caps,
                        std::string_view strings = "") {
    // No line break stands before "words:" because a manifest ends with the break of its own last
    // line; the other two parts need one written out.
    return "manifest:" + std::string(manifest) + "words:" + std::string(words) +
           "\ncaps:" + std::string(caps) + "\nstrings:" + std::string(strings);
}

// The results, in order, describe the launch, each under its number.
void Check_Results(std::initializer_list<Cap> results, const std::string& description) {
    // The mirror numbers its objects from 0 in the order of its reply, so a client that put result
    // cap 1 into the field for result cap 0 would show a name beginning with "1:".
    int n = 0;
    for (Cap cap : results) {
        VORN_CHECK(cap != 0);
        // A null cap has failed the check above already and has no object to ask; it still uses up
        // its number, so the caps after it are compared correctly.
        if (cap != 0)
            VORN_CHECK_EQ(Name_Of(cap), std::to_string(n) + ":" + description);
        ++n;
    }
}

} // namespace

VORN_CLIENT_CASE(calden_sends_its_lines_in_manifest_order) {
    // The name is the fourth argument here, yet its line must come last in the manifest.
    const auto results = Core::Calden_Client::Launch(Launchable_Cap(0), Endpoints(), Some_Cap(),
                                                     "held one", 0, 0, 0);
    // The null Target still has its line; the null Previous and Saved have none.
    Check_Results({results.Served, results.Control, results.Saver, results.Held},
                  Description("c Caps.Create_Endpoint\nc Caps.Cap_Set_Service\nc Target\ns Name\n",
                              "", "110", "held one;"));
}

// Each block launches a different process, numbers 0 to 9, because a mirror takes one launch call
// and then turns into a server for its results. The test program has to provide at least ten
// launchables for this case.
VORN_CLIENT_CASE(each_launch_client_sends_the_lines_of_its_program) {
    // The same two caps serve all the launches, since a launch leaves the caps it was passed with
    // the caller.
    const Cap e = Endpoints(), c = Some_Cap();
    {
        const auto r = Core::Auth_Client::Launch(Launchable_Cap(0), e, c, c, c, c, c, c);
        Check_Results(
            {r.Auth, r.Auth_Admin, r.Control},
            Description("c Caps.Create_Endpoint\nc Commands.Find_Command\nc Caps.Cap_Set_Service\n"
                        "c Time.Clock_Service\nc Kinds\nc Previous\nc Saved\n",
                        "", "1111111"));
    }
    {
        const auto r = Core::Directory_Client::Launch(Launchable_Cap(1), e, c, c, c, c, c, c, c);
        Check_Results(
            {r.Directory, r.Control, r.Other},
            Description("c Caps.Create_Endpoint\nc Caps.Cap_Set_Service\nc Time.Clock_Service\n"
                        "c File_Launch\nc Directory_Launch\nc Kinds\nc Previous\nc Saved\n",
                        "", "11111111"));
    }
    {
        const auto r = Core::File_Client::Launch(Launchable_Cap(2), e, c, c, c, c);
        Check_Results(
            {r.File, r.Control},
            Description("c Caps.Create_Endpoint\nc Caps.Cap_Set_Service\nc Time.Clock_Service\n"
                        "c Previous\nc Saved\n",
                        "", "11111"));
    }
    {
        const auto r = Core::Kinds_Client::Launch(Launchable_Cap(3), e, c, c, c);
        Check_Results(
            {r.Registry, r.Control},
            Description("c Caps.Create_Endpoint\nc Caps.Cap_Set_Service\nc Previous\nc Saved\n", "",
                        "1111"));
    }
    {
        const auto r = Core::Fennow_Client::Launch(Launchable_Cap(4), e, c);
        Check_Results({r.Served, r.Null_Directory},
                      Description("c Caps.Create_Endpoint\nc Time.Clock_Service\n", "", "11"));
    }
    {
        const auto r = Core::Pipe_Client::Launch(Launchable_Cap(5), e);
        Check_Results({r.Writer, r.Reader}, Description("c Caps.Create_Endpoint\n", "", "1"));
    }
    {
        // The flag shows up under words as 1 and not under caps, which count just the two caps
        // sent.
        const auto r = Core::Render_Client::Launch(Launchable_Cap(6), e, c, true);
        Check_Results(
            {r.Input},
            Description("c Caps.Create_Endpoint\nc Streams.Standard_Output\nw Canonical\n", "1",
                        "11"));
    }
    {
        // With target, previous and saved all given, five caps go and the two optional lines stand
        // between Target and Name.
        const auto r = Core::Calden_Client::Launch(Launchable_Cap(7), e, c, "calden", c, c, c);
        Check_Results(
            {r.Served, r.Control, r.Saver, r.Held},
            Description("c Caps.Create_Endpoint\nc Caps.Cap_Set_Service\nc Target\nc Previous\n"
                        "c Saved\ns Name\n",
                        "", "11111", "calden;"));
    }
    {
        // Eight lines but seven caps: the selector 7 is listed under words.
        const auto r = Core::Kettrel_Client::Launch(Launchable_Cap(8), e, c, c, c, 7, c, c, c);
        Check_Results(
            {r.Display, r.Display_Lock, r.Control},
            Description("c Caps.Create_Endpoint\nc Caps.Create_Signal\nc Caps.Cap_Set_Service\n"
                        "c Root\nw Root'Selector\nc Settings\nc Previous\nc Saved\n",
                        "7", "1111111"));
    }
    {
        const auto r = Core::User_Client::Launch(Launchable_Cap(9), e, c, "ada", c, c, c, c, c);
        Check_Results({r.User, r.Control},
                      Description("c Caps.Create_Endpoint\nc Caps.Cap_Set_Service\nc Home\nc Bank\n"
                                  "c First_Process\nc Previous\nc Saved\ns Name\n",
                                  "", "1111111", "ada;"));
    }
}

VORN_CLIENT_CASE(null_previous_and_saved_send_no_lines) {
    const Cap e = Endpoints(), c = Some_Cap();
    // Both optional caps are null here, so five lines and five caps remain of the seven.
    const auto auth = Core::Auth_Client::Launch(Launchable_Cap(0), e, c, c, c, c, 0, 0);
    Check_Results(
        {auth.Auth},
        Description("c Caps.Create_Endpoint\nc Commands.Find_Command\nc Caps.Cap_Set_Service\n"
                    "c Time.Clock_Service\nc Kinds\n",
                    "", "11111"));
    // Only Saved given: its line alone.
    const auto kinds = Core::Kinds_Client::Launch(Launchable_Cap(1), e, c, 0, c);
    // The Saved line moves up to third place, and the caps read 111 with no 0 for the missing
    // Previous.
    Check_Results(
        {kinds.Registry},
        Description("c Caps.Create_Endpoint\nc Caps.Cap_Set_Service\nc Saved\n", "", "111"));
    // A null cap that is not optional goes, with its line.
    const auto user = Core::User_Client::Launch(Launchable_Cap(2), e, c, "bob", 0, c, 0, 0, 0);
    // The caps read 11010: endpoint and cap set given, Home null, Bank given, First_Process null.
    // Previous and Saved leave no digit at all.
    Check_Results({user.User},
                  Description("c Caps.Create_Endpoint\nc Caps.Cap_Set_Service\nc Home\nc Bank\n"
                              "c First_Process\ns Name\n",
                              "", "11010", "bob;"));
}

VORN_CLIENT_CASE(a_negative_natural_is_refused_before_sending) {
    const Cap e = Endpoints(), c = Some_Cap();
    VORN_CHECK_RAISES(Core::Kettrel_Client::Launch(Launchable_Cap(0), e, c, c, c, -1, c, 0, 0),
                      Vorn::Range_Error);
    // The same process takes a good launch afterwards: nothing reached it before.
    const auto r = Core::Kettrel_Client::Launch(Launchable_Cap(0), e, c, c, c, 0, c, 0, 0);
    // The selector 0 is the lowest value allowed, and it is sent as a word of its own instead of
    // being left out.
    Check_Results(
        {r.Display},
        Description("c Caps.Create_Endpoint\nc Caps.Create_Signal\nc Caps.Cap_Set_Service\n"
                    "c Root\nw Root'Selector\nc Settings\n",
                    "0", "11111"));
    // The flag false must still produce its line and the word 0.
    const auto render = Core::Render_Client::Launch(Launchable_Cap(1), e, c, false);
    Check_Results(
        {render.Input},
        Description("c Caps.Create_Endpoint\nc Streams.Standard_Output\nw Canonical\n", "0", "11"));
}

VORN_CLIENT_CASE(failed_launches_raise_the_reason) {
    const Cap e = Endpoints(), c = Some_Cap();
    // The mirror takes a string beginning with "fail:" as an order to fail and replies with what
    // follows it, so the error must carry exactly "exit status 3".
    VORN_CHECK_INVOCATION_ERROR(
        Core::Calden_Client::Launch(Launchable_Cap(0), e, c, "fail:exit status 3", 0, 0, 0),
        "exit status 3");
    // No process stands behind the null cap, so the call itself fails and no program's text can be
    // given.
    VORN_CHECK_INVOCATION_ERROR(Core::Pipe_Client::Launch(0, e), "launch call failed");
    // A name too long for the launch data is refused before anything is sent.
    VORN_CHECK_RAISES(
        Core::Calden_Client::Launch(Launchable_Cap(1), e, c, std::string(5000, 'n'), 0, 0, 0),
        Vorn::Range_Error);
    // The same process as in the refused launch accepts this one, which it could not do had the
    // long name reached it.
    const auto r = Core::Calden_Client::Launch(Launchable_Cap(1), e, c, "after", 0, 0, 0);
    // Held is the last of the four results, so a value here shows that the reply was read to its
    // end.
    VORN_CHECK(r.Held != 0);
}
