// The cap set tests: a new set is empty, takes the clock cap until it is full and then refuses
// the next one without keeping it; a released set stops answering and gives its room back; a
// set made in a bank dies with that bank, and a destroyed bank makes no set.
#include "programs/vetrum/tests_cap_sets.hpp"

#include <cstdint>

#include "library/interfaces/caps/bank_constructor_client.hpp"
#include "library/interfaces/caps/constructor_client.hpp"
#include "library/interfaces/caps/releasable_cap_set_client.hpp"
#include "library/interfaces/objects.hpp"
#include "library/interfaces/storage/bank_client.hpp"
#include "library/kernel/system_calls.hpp"
#include "programs/vetrum/tests_banks.hpp"
#include "programs/vetrum/tests_files.hpp"
#include "programs/vetrum/tests_output.hpp"
#include "programs/vetrum/tests_registry.hpp"

namespace Vorn::Tests::Cap_Sets {

namespace {

namespace SC = System_Calls;
using Files::Closing;
using Files::Held_Cap;
using Interfaces::Objects::Invocation_Error;
using Invocation::Cap;
using Bank = Interfaces::Storage::Bank::Client::Bank_Client;
using Bank_Constructor = Interfaces::Caps::Bank_Constructor::Client::Bank_Constructor_Client;
using Constructor = Interfaces::Caps::Constructor::Client::Constructor_Client;
using Cap_Set = Interfaces::Caps::Releasable_Cap_Set::Client::Releasable_Cap_Set_Client;

// No set is asked to take more than this many caps; a set must hold more than Least_Room.
constexpr int Most_Appends = 32254;
constexpr int Least_Room = 12094;

void Put_Reason(bool& ok, std::string_view reason) {
    Output::Put(": ");
    Output::Put(reason);
    ok = false;
}

// Appends the clock cap until an Append raises, at most Most_Appends times: how many were
// taken; full tells whether one raised.
int Fill(Cap_Set& set, bool& full) {
    full = false;
    int taken = 0;
    while (taken < Most_Appends) {
        try {
            set.Append(Registry::Clock_Cap());
        } catch (const Invocation_Error&) {
            full = true;
            break;
        }
        ++taken;
    }
    return taken;
}

// Whether the set gives a cap at the position (an exception counts as none); a cap that comes
// back is deleted.
bool Gives_Cap(Cap_Set& set, int position) {
    Cap cap = 0;
    try {
        cap = set.Get_Cap(position);
    } catch (const Invocation_Error&) {
        return false;
    }
    const Held_Cap held(cap);
    return cap != 0;
}

} // namespace

bool Cap_Set_Test() {
    Output::Put("Cap set test");
    if (Registry::Cap_Set_Constructor_Cap() == 0) {
        Output::Put(" (skipped: no cap set server)");
        return true;
    }
    if (Registry::Clock_Cap() == 0) {
        Output::Put(" (skipped: no cap to put in a set)");
        return true;
    }
    bool ok = true;
    Banks::Borrowing<Constructor> constructor(Registry::Cap_Set_Constructor_Cap(),
                                              "Caps.Constructor.Open");
    Closing<Cap_Set> s(constructor.Create());
    if (s.Length() != 0)
        Put_Reason(ok, "a new set is not empty");
    bool full = false;
    const int taken = Fill(s, full);
    if (!full)
        Put_Reason(ok, "a full set did not raise");
    else if (taken <= Least_Room)
        Put_Reason(ok, "a set held only" + Output::Image(taken) + " caps");
    if (s.Length() != taken)
        Put_Reason(ok, "the Append that raised added caps");
    if (!Gives_Cap(s, 1))
        Put_Reason(ok, "the first cap did not come back");
    if (Gives_Cap(s, taken + 1))
        Put_Reason(ok, "a cap came back from past the end");
    s.Release();
    try {
        const int length = s.Length();
        Put_Reason(ok, "a released set answered, with a length of" + Output::Image(length));
    } catch (const Invocation_Error&) {
        // A released set is gone.
    }
    Closing<Cap_Set> t(constructor.Create());
    const int again = Fill(t, full);
    if (!full)
        Put_Reason(ok, "the second full set did not raise");
    if (again < taken)
        Put_Reason(ok, "the second set held" + Output::Image(again) + " caps, after" +
                           Output::Image(taken));
    t.Release();
    return ok;
}

bool Bank_Cap_Set_Test() {
    Output::Put("Bank cap set test");
    if (Registry::Cap_Set_Bank_Constructor_Cap() == 0) {
        Output::Put(" (skipped: no cap set server)");
        return true;
    }
    if (Registry::Bank_Cap() == 0) {
        Output::Put(" (skipped: no bank)");
        return true;
    }
    if (Registry::Clock_Cap() == 0) {
        Output::Put(" (skipped: no cap to put in a set)");
        return true;
    }
    bool ok = true;
    Banks::Borrowing<Bank_Constructor> constructor(Registry::Cap_Set_Bank_Constructor_Cap(),
                                                   "Caps.Bank_Constructor.Open");
    Closing<Bank> a(Registry::Bank().Create_Sub_Bank(0, 0).Get_Interface());
    Closing<Bank> b(Registry::Bank().Create_Sub_Bank(0, 0).Get_Interface());
    Closing<Cap_Set> sa(constructor.Create_In(a));
    Closing<Cap_Set> sb(constructor.Create_In(b));
    sa.Append(Registry::Clock_Cap());
    sb.Append(Registry::Clock_Cap());
    if (sa.Length() != 1 || sb.Length() != 1)
        Put_Reason(ok, "a set in a bank doesn't hold its cap");
    a.Destroy();
    bool sa_live = true;
    try {
        const int length = sa.Length();
        Put_Reason(ok, "the set answered after its bank was destroyed, with a length of" +
                           Output::Image(length));
    } catch (const Invocation_Error&) {
        sa_live = false;
    }
    if (sb.Length() != 1)
        Put_Reason(ok, "the set in another bank lost its cap");
    try {
        Closing<Cap_Set> late(constructor.Create_In(a));
        late.Release();
        Put_Reason(ok, "a set was made in a destroyed bank");
    } catch (const Invocation_Error&) {
        // A destroyed bank makes no set.
    }
    // The set of the destroyed bank went with it.
    if (sa_live)
        sa.Release();
    sb.Release();
    b.Destroy();
    return ok;
}

} // namespace Vorn::Tests::Cap_Sets
