// The probe of the cap-set server's test: drives the server through the generated clients.
// Its launch call brings the server's constructor, a marker cap (a host endpoint that answers
// every call with launch word 0) to put into sets, and a bank of the kernel's.
#include <cstdint>
#include <string>
#include <vector>

#include "library/interfaces/caps/bank_constructor_client.hpp"
#include "library/interfaces/caps/cap_client.hpp"
#include "library/interfaces/caps/constructor_client.hpp"
#include "library/interfaces/caps/releasable_cap_set_client.hpp"
#include "library/interfaces/storage/bank_client.hpp"
#include "library/kernel/errors.hpp"
#include "library/kernel/system_calls.hpp"
#include "platform/servers/cap_sets/cap_sets.hpp"
#include "testing/standins/standin_probe.hpp"

namespace {

namespace SC = Vorn::System_Calls;
namespace Caps = Vorn::Interfaces::Caps;
namespace Limits = Vorn::Platform::Cap_Sets;
using namespace Vorn::Testing::Standin_Probe;
using Set_Client = Caps::Releasable_Cap_Set::Client::Releasable_Cap_Set_Client;

// Runs a fixed series of checks against one live cap-set server and reports each by a name that
// the host test lists too. The launch call supplies the marker word and three caps, which go to
// the checks as constructor, marker and bank. The checks depend on their order: the first ones
// fill, refuse and release two sets in turn, and later ones count on the room and the set slots
// given back by then. A refusal is compared as text, the interface method that raised, with "none"
// for a call that went through.
Word marker_word = 0;

// Whether the cap reaches the marker.
bool Is_Marker(Cap cap) {
    // A raw call hands an error back in the answer, so a cap that reaches nothing useful gives
    // false here.
    const Raw_Answer answer = Raw_Call(cap, {});
    return answer.Error == 0 && !answer.Words.empty() && answer.Words[0] == marker_word;
}

// Appends the cap until an Append raises (or limit Appends succeed); the successes.
int Fill(Set_Client& set, Cap cap, int limit, std::string& raised) {
    int appended = 0;
    // Set before the loop so that a limit of 0 also reports "none". With room for N caps and a
    // limit of N + 10, the Append numbered N + 1 raises, the result is N and raised names the
    // method; "none" at the end means the limit was reached first.
    raised = "none";
    while (appended < limit) {
        raised = Failure([&] { set.Append(cap); });
        if (raised != "none")
            break;
        ++appended;
    }
    return appended;
}

void Run(Cap constructor_cap, Cap marker, Cap bank_cap) {
    Caps::Bank_Constructor::Client::Bank_Constructor_Client constructor(constructor_cap);
    // The parent constructor belongs to the same server, so sets made through it and through the
    // bank constructor draw on the same room and the same set slots.
    Caps::Constructor::Client::Constructor_Client plain(constructor.Constructor_Cap());

    Set_Client first(plain.Create());
    Check("a new set is empty", [&](std::string& what) {
        const auto length = first.Length();
        what = "length " + std::to_string(length);
        return length == 0 && first.Get_Interface() != 0;
    });

    // Kept outside the check because later ones use it as the last valid position and as the count
    // a refill must reach.
    int held = 0;
    Check("a set takes caps until the room is used up", [&](std::string& what) {
        std::string raised;
        // The limit lies 10 above the room so that the loop ends on the server's refusal; stopping
        // at the limit would leave raised at "none" and fail the check.
        held = Fill(first, marker, Limits::Room + 10, raised);
        const auto length = first.Length();
        what = std::to_string(held) + " appended, length " + std::to_string(length) + ", " + raised;
        return held == Limits::Room && length == held && raised == "Caps.Releasable_Cap_Set.Append";
    });

    Check("caps come back by position from 1", [&](std::string& what) {
        const Cap one = first.Get_Cap(1);
        const Cap last = first.Get_Cap(held);
        const bool both = Is_Marker(one) && Is_Marker(last);
        what = "caps " + std::to_string(one) + " and " + std::to_string(last);
        // The caps Get_Cap answered are the probe's own to delete, and only after Is_Marker has
        // called them.
        SC::Delete_Cap(one);
        SC::Delete_Cap(last);
        return both;
    });

    Check("a position past the last is refused", [&](std::string& what) {
        what = Failure([&] { first.Get_Cap(held + 1); });
        bool range = false;
        try {
            // Position 0 has to surface as a Range_Error, while held + 1 is recognised by the name
            // of the method that raised.
            first.Get_Cap(0);
        } catch (const Vorn::Range_Error&) {
            range = true;
        }
        return what == "Caps.Releasable_Cap_Set.Get_Cap" && range;
    });

    Set_Client second(plain.Create());
    Check("a full room refuses every set", [&](std::string& what) {
        // The second set is still empty, but the first one holds all the room. The refusal shows
        // that the room is counted over the sets together, and the length of 0 that nothing was
        // stored.
        what = Failure([&] { second.Append(marker); });
        return what == "Caps.Releasable_Cap_Set.Append" && second.Length() == 0;
    });

    Check("a released set stops answering and gives its room back", [&](std::string& what) {
        first.Release();
        // Release ends the set but the client still has its cap, which is why Length can be tried
        // on it; Close comes only after this check.
        const std::string after = Failure([&] { first.Length(); });
        std::string raised;
        // Reaching held again proves that the whole room came back, not just part of it.
        const int again = Fill(second, marker, Limits::Room + 10, raised);
        what = "after release: " + after + "; the next set took " + std::to_string(again);
        // Frees the room again; without this the Appends of the later checks would be refused.
        second.Release_And_Close();
        return after == "Caps.Releasable_Cap_Set.Length" && again == held;
    });
    first.Close();

    Check("null caps keep their places", [&](std::string& what) {
        Set_Client set(constructor.Create());
        // A null cap takes position 1 and counts in the length, so the marker lands at position 2
        // and the length is 2.
        set.Append(0);
        set.Append(marker);
        const auto length = set.Length();
        const Cap at_one = set.Get_Cap(1);
        const Cap at_two = set.Get_Cap(2);
        what = "length " + std::to_string(length) + ", caps " + std::to_string(at_one) + " " +
               std::to_string(at_two);
        const bool ok = length == 2 && at_one == 0 && Is_Marker(at_two);
        SC::Delete_Cap(at_two);
        set.Release_And_Close();
        return ok;
    });

    Check("a set made in a bank dies with the bank, one in another bank lives on",
          [&](std::string& what) {
              Vorn::Interfaces::Storage::Bank::Client::Bank_Client bank(bank_cap);
              // Both banks are children of the same bank, so the set in the second one shows that
              // destroying the first reaches no further than its own sets.
              Vorn::Interfaces::Storage::Bank::Client::Bank_Client doomed =
                  bank.Create_Sub_Bank(0, 0);
              Vorn::Interfaces::Storage::Bank::Client::Bank_Client kept =
                  bank.Create_Sub_Bank(0, 0);
              Set_Client in_doomed(constructor.Create_In(doomed));
              Set_Client in_kept(constructor.Create_In(kept));
              in_doomed.Append(marker);
              in_kept.Append(marker);
              const auto before = in_doomed.Length();
              doomed.Destroy();
              const std::string after = Failure([&] { in_doomed.Length(); });
              const auto other = in_kept.Length();
              // The client still names the destroyed bank, and the one below was never given a
              // bank; Create_In must refuse both.
              const std::string in_destroyed = Failure([&] { constructor.Create_In(doomed); });
              Vorn::Interfaces::Storage::Bank::Client::Bank_Client none;
              const std::string without = Failure([&] { constructor.Create_In(none); });
              what = std::to_string(before) + " " + after + " " + std::to_string(other) + " " +
                     in_destroyed + " " + without;
              in_kept.Release_And_Close();
              kept.Destroy();
              return before == 1 && after == "Caps.Releasable_Cap_Set.Length" && other == 1 &&
                     in_destroyed == "Caps.Bank_Constructor.Create_In" &&
                     without == "Caps.Bank_Constructor.Create_In";
          });

    Check("the owner cap destroys its set", [&](std::string& what) {
        // Create answers two caps, the set at index 0 and its owner at index 1. The raw call is
        // used to get hold of both.
        const Raw_Answer made = Raw_Call(constructor.Create_Method_Cap(), {}, 2);
        const Raw_Answer other = Raw_Call(constructor.Create_Method_Cap(), {}, 2);
        if (made.Caps.size() != 2 || made.Caps[1] == 0 || other.Caps.size() != 2) {
            what = "no owner cap";
            return false;
        }
        Set_Client set(made.Caps[0]);
        Caps::Cap::Client::Cap_Client owner(made.Caps[1]);
        Set_Client other_set(other.Caps[0]);
        Caps::Cap::Client::Cap_Client other_owner(other.Caps[1]);
        set.Append(marker);
        other_set.Append(marker);
        const auto id = owner.Get_Object_Id();
        const auto other_id = other_owner.Get_Object_Id();
        owner.Destroy();
        const std::string after = Failure([&] { set.Length(); });
        // Destroying a set that is already gone must pass quietly, although a method of the set
        // itself raises by then.
        const std::string twice = Failure([&] { owner.Destroy(); });
        const auto other_length = other_set.Length();
        what = "ids " + std::to_string(id) + " " + std::to_string(other_id) +
               ", after destroy: " + after + ", twice: " + twice + ", other set " +
               std::to_string(other_length);
        set.Close();
        owner.Close();
        other_set.Release_And_Close();
        // The same holds when the set ended through its own Release and not through its owner.
        const std::string spent = Failure([&] { other_owner.Destroy(); });
        other_owner.Close();
        return id != 0 && id != other_id && after == "Caps.Releasable_Cap_Set.Length" &&
               twice == "none" && other_length == 1 && spent == "none";
    });

    Check("an owner cap long spent cannot reach a newer set", [&](std::string& what) {
        const Raw_Answer first_made = Raw_Call(constructor.Create_Method_Cap(), {}, 2);
        if (first_made.Caps.size() != 2 || first_made.Caps[1] == 0) {
            what = "no owner cap";
            return false;
        }
        // This cap is held through all the rounds below, so that its handle can pass to another
        // set while the cap still exists.
        Caps::Cap::Client::Cap_Client old_owner(first_made.Caps[1]);
        Set_Client(first_made.Caps[0]).Release_And_Close();
        // More sets come and go than there are owner handles, so the old one is reused.
        const std::string spent = Failure([&] { old_owner.Destroy(); });
        for (std::size_t i = 0; i < Limits::Max_Owner_Handles + 20; ++i) {
            const Raw_Answer made = Raw_Call(constructor.Create_Method_Cap(), {}, 2);
            // Index 0 is the set, so deleting starts at 1; the set is released separately to free
            // its slot for the next round.
            for (std::size_t c = 1; c < made.Caps.size(); ++c)
                SC::Delete_Cap(made.Caps[c]);
            if (!made.Caps.empty())
                Set_Client(made.Caps[0]).Release_And_Close();
        }
        std::vector<Cap> live;
        std::vector<Cap> owners;
        // These 20 sets stay alive while the old owner cap is tried, so a Destroy that reached one
        // of them would show as a set that no longer answers.
        for (int i = 0; i < 20; ++i) {
            const Raw_Answer made = Raw_Call(constructor.Create_Method_Cap(), {}, 2);
            if (made.Caps.size() == 2) {
                live.push_back(made.Caps[0]);
                owners.push_back(made.Caps[1]);
            }
        }
        // Before the handles were used again Destroy was quiet; now it must raise, and leave the
        // live sets alone.
        const std::string reused = Failure([&] { old_owner.Destroy(); });
        bool all_answer = live.size() == 20;
        for (const Cap cap : live) {
            Set_Client set(cap);
            // Once one set has failed, the others are no longer asked for their length, but each
            // is still released.
            all_answer = all_answer && Failure([&] { set.Length(); }) == "none";
            set.Release_And_Close();
        }
        for (const Cap cap : owners)
            SC::Delete_Cap(cap);
        old_owner.Close();
        what = "spent: " + spent + ", after reuse: " + reused +
               (all_answer ? ", the new sets answer" : ", a new set was lost");
        return spent == "none" && reused == "Caps.Cap.Destroy" && all_answer;
    });

    Check("at most 128 sets at once", [&](std::string& what) {
        std::vector<Cap> made;
        std::string refused = "none";
        // Five tries more than the limit, so that a refusal is met. The count must be exactly
        // Max_Sets, which holds only if the earlier checks left no set alive: one left over would
        // make it Max_Sets - 1.
        for (int i = 0; i < Limits::Max_Sets + 5; ++i) {
            const Raw_Answer answer = Raw_Call(constructor.Create_Method_Cap(), {}, 2);
            // An error and an answer without caps both count as the refusal.
            if (answer.Error != 0 || answer.Caps.empty()) {
                refused = "error " + std::to_string(answer.Error);
                break;
            }
            made.push_back(answer.Caps[0]);
            if (answer.Caps.size() > 1)
                SC::Delete_Cap(answer.Caps[1]);
        }
        const std::size_t count = made.size();
        // One released, one more can be made.
        Set_Client released(made.back());
        made.pop_back();
        released.Release_And_Close();
        // Needs the slot just released, as the other sets in made are still alive.
        Set_Client another(constructor.Create());
        const auto length = another.Length();
        another.Release_And_Close();
        for (const Cap cap : made) {
            Set_Client set(cap);
            set.Release_And_Close();
        }
        what = std::to_string(count) + " made, then " + refused;
        return count == static_cast<std::size_t>(Limits::Max_Sets) && refused != "none" &&
               length == 0;
    });
}

} // namespace

int main() {
    const Launch_Call call = Receive_Launch_Call();
    if (call.Caps.size() == 3 && !call.Words.empty()) {
        // Has to be stored before Run, since Is_Marker compares against it.
        marker_word = call.Words[0];
        Run(call.Caps[0], call.Caps[1], call.Caps[2]);
    } else {
        Result("launch", false, std::to_string(call.Caps.size()) + " caps");
    }
    // Called on both paths, so a wrong launch call ends in a reported failure too.
    Finish(call);
}
