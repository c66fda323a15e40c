// Tests.Replacement: the operations the replacement tests share, and the deferral, replacement
// and replace process tests, which drive the replaceable test server Calden. A failed check
// writes its reason and the test goes on; an exception out of a step writes ": raised".
#include "programs/vetrum/tests_replacement.hpp"

#include <array>
#include <exception>
#include <span>
#include <stdexcept>

#include "library/interfaces/caps/constructor_client.hpp"
#include "library/interfaces/caps/releasable_cap_set_client.hpp"
#include "library/interfaces/core/calden_client.hpp"
#include "library/interfaces/objects.hpp"
#include "library/interfaces/processes/replacer_client.hpp"
#include "library/interfaces/streams/releasable_reader_client.hpp"
#include "library/kernel/system_calls.hpp"
#include "library/kernel/system_calls_own_bank.hpp"
#include "programs/vetrum/tests_output.hpp"
#include "programs/vetrum/tests_registry.hpp"

namespace Vorn::Tests::Replacement {

namespace {

namespace SC = System_Calls;
using Files::Closing;
using Interfaces::Objects::Invocation_Error;
using Cap_Set = Interfaces::Caps::Releasable_Cap_Set::Client::Releasable_Cap_Set_Client;
using Constructor = Interfaces::Caps::Constructor::Client::Constructor_Client;
using Held_Call = Interfaces::Held_Call::Client::Held_Call_Client;
using Reader = Interfaces::Streams::Releasable_Reader::Client::Releasable_Reader_Client;
using Replaceable = Interfaces::Processes::Replaceable::Client::Replaceable_Client;
using Saveable = Interfaces::Processes::Saveable::Client::Saveable_Client;

// Starts Calden servers in sub-banks and checks how held calls and state survive an answer, a
// takeover, a restore or a refusal. Start_Calden fills a Calden_Caps, and Started tells whether
// the start worked. A helper is a Calden started with another server's Held cap as its target: its
// call waits there until the test answers it, and the helper's name then tells what it got.
// Reasons are gathered in a Check, and Guarded turns an exception into a failed test.
constexpr int Polls = 100000;
// The most Saved_State reads; a longer state would be cut at this length.
constexpr std::size_t State_Limit = 4096;

// The first names of the replacement tests: the server, its new versions, the refused one.
constexpr std::string_view First_Name = "ada";
// Given to versions that take over or restore a state. They are expected to answer with First_Name
// all the same, as the name comes with the state.
constexpr std::string_view New_Name = "bruno";
constexpr std::string_view Refused_Name = "cleo";

// Remembers failure for a whole test body: one false condition makes Ok() false for good, and
// later checks still run and print their reasons.
class Check {
  public:
    void operator()(bool condition, std::string_view reason) {
        if (condition)
            return;
        Output::Put(": ");
        Output::Put(reason);
        ok_ = false;
    }
    // For reasons built from a value just read, where the caller has already made the comparison.
    void Fail(std::string_view reason) { (*this)(false, reason); }
    bool Ok() const { return ok_; }

  private:
    bool ok_ = true;
};

// The form of a server's answer: With_Count("ada", 2) is "ada 2". The count goes up by one with
// each name asked for.
std::string With_Count(std::string_view name, int count) {
    return std::string(name) + " " + std::to_string(count);
}

// The sub-bank of a test, destroyed once.
class Sub_Bank {
  public:
    Sub_Bank() : bank_(New_Sub_Bank()) {}
    Sub_Bank(const Sub_Bank&) = delete;
    Sub_Bank& operator=(const Sub_Bank&) = delete;
    // Closes the client without destroying the bank, so a body that returns early calls Destroy
    // first.
    ~Sub_Bank() { bank_.Close(); }
    Cap Get() const { return bank_.Get_Interface(); }
    // Does nothing for a null bank or on a second call.
    void Destroy() {
        if (bank_.Get_Interface() != 0 && !destroyed_)
            bank_.Destroy();
        destroyed_ = true;
    }

  private:
    Closing<Bank> bank_;
    bool destroyed_ = false;
};

// A Saveable's State reader, released when the test is done with it.
class State_Reader {
  public:
    explicit State_Reader(Saveable& saver) : reader_(saver.State().Get_Interface()) {}
    State_Reader(const State_Reader&) = delete;
    State_Reader& operator=(const State_Reader&) = delete;
    ~State_Reader() { reader_.Close(); }
    Reader& Get() { return reader_; }
    // Lets a new server be started from the state while this object keeps the duty to release the
    // reader.
    Cap Cap_Of() { return reader_.Get_Interface(); }
    void Release() {
        if (!released_)
            reader_.Release();
        released_ = true;
    }

  private:
    Closing<Reader> reader_;
    bool released_ = false;
};

// Runs the test's body; an exception out of it is ": raised" and a failed test.
template <typename Body> bool Guarded(Body body) {
    // Catching std::exception also covers the out_of_range that Saved_State raises.
    try {
        return body();
    } catch (const std::exception&) {
        Output::Put(": raised");
        return false;
    }
}

// The deferral test's steps 2 to 13.
bool Deferral_Body() {
    Check check;
    Sub_Bank bank;
    Calden_Caps server;
    // The three zeros are the previous version, the saved state and the target: a fresh server
    // that calls nobody.
    Start_Calden(server, "deferral", 0, 0, 0, bank.Get(), nullptr);
    if (!server.Started()) {
        bank.Destroy();
        Output::Put(": cannot start calden");
        return false;
    }
    // An alias of the server's own held call client, so first and server.Held are one object.
    // second is another held call object of the same server.
    Held_Call& first = server.Held;
    Closing<Held_Call> second(first.Another().Get_Interface());

    Calden_Caps helper_1;
    Calden_Caps helper_2;
    // The helpers differ in their target alone, so each call should wait at its own object.
    Start_Calden(helper_1, "helper", 0, 0, first.Get_Interface(), bank.Get(), nullptr);
    Start_Calden(helper_2, "helper", 0, 0, second.Get_Interface(), bank.Get(), nullptr);
    check(helper_1.Started() && helper_2.Started(), "a helper did not start");

    // A helper makes its call in its own time, so the test polls for it. Poll_Waiting accepts more
    // than one call; the exact counts are checked afterwards.
    check(Poll_Waiting(first, 1), "the first object's call was not deferred");
    check(Poll_Waiting(second, 1), "the second object's call was not deferred");
    check(first.Waiting() == 1, "the first object holds other calls");
    check(second.Waiting() == 1, "the second object holds other calls");

    // The second object is answered first, and with a different number, so that a mix-up between
    // the two would show in a helper's name or in the first object's count.
    second.Answer(2);
    if (const std::string name = Name_Of(helper_2.Served); name != "waited 2")
        check.Fail("second helper " + name);
    check(first.Waiting() == 1, "answering the second object answered the first");
    first.Answer(1);
    if (const std::string name = Name_Of(helper_1.Served); name != "waited 1")
        check.Fail("first helper " + name);

    Calden_Caps helper_3;
    Start_Calden(helper_3, "helper", 0, 0, second.Get_Interface(), bank.Get(), nullptr);
    check(helper_3.Started(), "the third helper did not start");
    check(Poll_Waiting(second, 1), "the third helper's call was not deferred");
    // Releasing the object instead of answering ends the waiting call with an error, which the
    // helper reports as "waited error".
    second.Release();
    if (const std::string name = Name_Of(helper_3.Served); name != "waited error")
        check.Fail("third helper " + name);
    check(first.Waiting() == 0, "the first object holds a call after the release");

    bank.Destroy();
    return check.Ok();
}

// Step 7 of the replacement test: the server's named caps, of which the second is its cap-set
// service.
void Check_Named_Caps(Check& check, Replaceable& control) {
    Closing<Cap_Set> caps(control.Caps().Get_Interface());
    // Checked before Get_Cap(1), which needs a second cap to be there; indexes start at 0.
    if (caps.Length() != 2) {
        check.Fail("the caps are not two caps");
    } else {
        Constructor service(caps.Get_Cap(1));
        Closing<Cap_Set> made(service.Create());
        service.Close();
        // A new set must be empty, which shows that the cap really reaches a working constructor.
        check(made.Length() == 0, "the cap-set-service cap does not work");
        made.Release();
    }
    caps.Release();
}

// Steps 19 and 20 of the replacement test: versions that must not start.
void Check_Refused_Starts(Check& check, Calden_Caps& a) {
    {
        Sub_Bank bank_4;
        State_Reader state(a.Saver);
        Calden_Caps both;
        // Gives a previous version and a saved state at once; a server may have one or the other
        // as its origin, not both.
        Start_Calden(both, "both", a.Control.Get_Interface(), state.Cap_Of(), 0, bank_4.Get(),
                     nullptr);
        check(!both.Started(), "both a version and a state started");
        state.Release();
        bank_4.Destroy();
    }
    Sub_Bank bank_5;
    State_Reader state(a.Saver);
    std::array<std::uint8_t, 4> header{};
    // Moves the reader 4 bytes on, so the server started below gets a state without its beginning.
    state.Get().Read(header);
    Calden_Caps bad;
    Start_Calden(bad, "bad", 0, state.Cap_Of(), 0, bank_5.Get(), nullptr);
    check(!bad.Started(), "a bad state started");
    state.Release();
    bank_5.Destroy();
}

// Steps 21 to 23: the repeating helper's call, whose reply caps are given out ten times.
void Check_Repeated_Replies(Check& check, Calden_Caps& a) {
    Sub_Bank bank_6;
    Calden_Caps repeat;
    Start_Calden(repeat, "repeat", 0, 0, a.Held.Get_Interface(), bank_6.Get(), nullptr);
    check(repeat.Started(), "the second helper did not start");
    // Taking the replies and releasing them ends the call with an error, and the helper calls
    // again; that new call is what the next round waits for. Ten rounds make the "10 errors" in
    // the helper's last name.
    for (int round = 1; round <= 10; ++round) {
        if (!Poll_Waiting(a.Held, 1)) {
            check.Fail("round" + Output::Image(round) + " not deferred");
            break;
        }
        Closing<Cap_Set> replies(a.Control.Replies().Get_Interface());
        if (round == 1) {
            check(replies.Length() == 1, "the replies are not one cap");
            // The call must raise here. If it returns, the set is released and the test marked as
            // failed.
            try {
                Closing<Cap_Set> again(a.Control.Replies().Get_Interface());
                again.Release();
                check.Fail("the replies were given out twice");
            } catch (const Invocation_Error&) {
                // Handed out once: the second call is refused.
            }
        }
        replies.Release();
    }
    // The eleventh call gets a real answer. The guard keeps Answer from being called with nothing
    // waiting.
    if (Poll_Waiting(a.Held, 1))
        a.Held.Answer(5);
    if (const std::string name = Name_Of(repeat.Served); name != "waited 5 after 10 errors")
        check.Fail("helper 2: " + name);
    bank_6.Destroy();
}

// Steps 25 to 30: a server named "refuse" keeps its held call when a new version refuses it.
void Check_Refusal(Check& check) {
    Sub_Bank bank_7;
    Calden_Caps refuse;
    Start_Calden(refuse, "refuse", 0, 0, 0, bank_7.Get(), nullptr);
    if (!refuse.Started()) {
        check.Fail("the refused version's old version did not start");
        bank_7.Destroy();
        return;
    }
    Calden_Caps helper;
    Start_Calden(helper, "helper", 0, 0, refuse.Held.Get_Interface(), bank_7.Get(), nullptr);
    check(helper.Started(), "the third helper did not start");
    check(Poll_Waiting(refuse.Held, 1), "the third helper's call was not deferred");
    Calden_Caps taker;
    // Offers the server's control cap as the previous version, which a server named "refuse" is
    // expected to turn down.
    Start_Calden(taker, Refused_Name, refuse.Control.Get_Interface(), 0, 0, bank_7.Get(), nullptr);
    check(!taker.Started(), "a version took over from refuse");
    // The failed takeover must leave the call where it was; answering 9 below then shows that the
    // reply still reaches the helper.
    check(refuse.Held.Waiting() == 1, "the old version lost the deferred call");
    refuse.Held.Answer(9);
    if (const std::string name = Name_Of(helper.Served); name != "waited 9")
        check.Fail("the third helper " + name);
    bank_7.Destroy();
}

// The replacement test's steps 2 to 30.
bool Replacement_Body() {
    Check check;
    Sub_Bank bank_1;
    Calden_Caps a;
    Start_Calden(a, First_Name, 0, 0, 0, bank_1.Get(), nullptr);
    if (!a.Started()) {
        bank_1.Destroy();
        Output::Put(": cannot start calden");
        return false;
    }
    if (const std::string name = Name_Of(a.Served); name != With_Count(First_Name, 0))
        check.Fail("name " + name);

    // The helper has a bank apart from the server's, so it can be destroyed halfway while the
    // server runs on.
    Sub_Bank bank_2;
    Calden_Caps helper;
    Start_Calden(helper, "helper", 0, 0, a.Held.Get_Interface(), bank_2.Get(), nullptr);
    check(helper.Started(), "the helper did not start");
    check(Poll_Waiting(a.Held, 1), "the helper's call was not deferred");

    // Saved twice with no name asked for in between, because the count is part of the state and
    // would make the two differ.
    const std::vector<std::uint8_t> s1 = Saved_State(a.Control);
    const std::vector<std::uint8_t> s2 = Saved_State(a.Control);
    check(s1.size() > 8, "no state");
    check(State_Body(s2) == State_Body(s1), "state changed");
    // The second name asked for, so the count is 1: saving the state twice must not have moved it.
    if (const std::string name = Name_Of(a.Served); name != With_Count(First_Name, 1))
        check.Fail("then " + name);

    Check_Named_Caps(check, a.Control);
    check(Poll_Waiting(a.Held, 1), "releasing the caps ended the deferred call");

    {
        Calden_Caps b;
        // A takeover without the Replacer: the new version gets the old one's control cap, and the
        // old server keeps running beside it.
        Start_Calden(b, New_Name, a.Control.Get_Interface(), 0, 0, bank_1.Get(), nullptr);
        if (!b.Started()) {
            check.Fail("the new version did not start");
        } else {
            // The old server had answered 0 and 1, so its successor goes on with 2, under the old
            // name.
            if (const std::string name = Name_Of(b.Served); name != With_Count(First_Name, 2))
                check.Fail("new " + name);
            check(b.Held.Waiting() == 1, "the new version has not the deferred call");
            // The helper called the old server, yet the answer given through the new version must
            // reach it.
            b.Held.Answer(7);
            if (const std::string name = Name_Of(helper.Served); name != "waited 7")
                check.Fail("the helper " + name);
        }
    }
    bank_2.Destroy();
    // The old server counts for itself: its third answer is 2 as well, whatever the new version
    // has answered.
    if (const std::string name = Name_Of(a.Served); name != With_Count(First_Name, 2))
        check.Fail("old " + name);

    {
        Sub_Bank bank_3;
        State_Reader state(a.Saver);
        Calden_Caps c;
        // Started from saved state alone, with no previous version. The state was taken after the
        // answers 0, 1 and 2, so the restored server begins at 3.
        Start_Calden(c, New_Name, 0, state.Cap_Of(), 0, bank_3.Get(), nullptr);
        state.Release();
        if (!c.Started()) {
            check.Fail("the restored one did not start");
        } else {
            if (const std::string name = Name_Of(c.Served); name != With_Count(First_Name, 3))
                check.Fail("restored " + name);
            Closing<Cap_Set> caps(c.Control.Caps().Get_Interface());
            check(caps.Length() == 2, "the restored one doesn't have its two caps");
            caps.Release();
        }
        bank_3.Destroy();
    }
    // Also 3, which shows that the restored server's answer didn't advance this one.
    if (const std::string name = Name_Of(a.Served); name != With_Count(First_Name, 3))
        check.Fail("first after restore " + name);

    // This check and the next use the first server, so its bank is destroyed after both.
    Check_Refused_Starts(check, a);
    Check_Repeated_Replies(check, a);
    bank_1.Destroy();
    Check_Refusal(check);
    return check.Ok();
}

// Steps 13 to 18 of the replace process test: a replacement whose new version refuses never
// commits, and the old server keeps its state and its held call.
bool Refused_Replacement(Check& check, Cap bank) {
    Calden_Caps rf;
    Start_Calden(rf, "refuse", 0, 0, 0, bank, nullptr);
    if (!rf.Started()) {
        check.Fail("the refused one did not start");
        return false;
    }
    Calden_Caps helper;
    Start_Calden(helper, "helper", 0, 0, rf.Held.Get_Interface(), bank, nullptr);
    const bool held = Poll_Waiting(rf.Held, 1);
    // Asks the Replacer for a replacement of the running server, named by its control cap. The new
    // version's bank comes from the replacement, not from the test.
    Closing<Replacement_Client> r2(
        Registry::Replacer().Replace_Process(rf.Control.Get_Interface()).Get_Interface());
    check(helper.Started() && held, "the third helper's call was not deferred");
    if (r2.Get_Interface() == 0) {
        check.Fail("no second replacement");
    } else {
        const bool ready = Poll_Ready(r2);
        Closing<Bank> new_bank(r2.Bank().Get_Interface());
        check(ready, "the refused one is never ready");
        {
            Calden_Caps taker;
            // Passing r2 makes Start_Calden allow this launch in the replacement before it starts
            // the process.
            Start_Calden(taker, Refused_Name, rf.Control.Get_Interface(), 0, 0,
                         new_bank.Get_Interface(), &r2);
            check(!taker.Started(), "a version took over from refuse");
        }
        // Commit is tried only when the replacement reports ready; both not ready and a refused
        // commit are accepted here.
        if (Poll_Ready(r2) && r2.Commit())
            check.Fail("a refused replacement committed");
        r2.Release();
    }
    // The first name asked of this server, so the count is still 0: the attempt left its state
    // alone.
    if (const std::string name = Name_Of(rf.Served); name != "refuse 0")
        check.Fail("kept " + name);
    check(rf.Held.Waiting() == 1, "the old version lost its deferred call");
    rf.Held.Answer(12);
    if (const std::string name = Name_Of(helper.Served); name != "waited 12")
        check.Fail("kept deferred " + name);
    return true;
}

// Steps 3 to 11 of the replace process test; False when the replacement did not commit (the
// test then ends).
bool Committed_Replacement(Check& check, Cap bank) {
    Calden_Caps old;
    Start_Calden(old, First_Name, 0, 0, 0, bank, nullptr);
    if (!old.Started()) {
        check.Fail("the old version did not start");
        return true;
    }
    if (const std::string name = Name_Of(old.Served); name != With_Count(First_Name, 0))
        check.Fail("old " + name);

    Calden_Caps helper;
    Start_Calden(helper, "helper", 0, 0, old.Held.Get_Interface(), bank, nullptr);
    // Made after the helper's start and before the repeating helper's, so that one call is meant
    // to come before the replacement and one during it.
    Closing<Replacement_Client> r1(
        Registry::Replacer().Replace_Process(old.Control.Get_Interface()).Get_Interface());
    check(helper.Started(), "the deferred call was not made");
    if (r1.Get_Interface() == 0) {
        check.Fail("no replacement");
        return true;
    }

    Calden_Caps repeat;
    Start_Calden(repeat, "repeat", 0, 0, old.Held.Get_Interface(), bank, nullptr);
    const bool ready = Poll_Ready(r1);
    Closing<Bank> new_bank(r1.Bank().Get_Interface());
    Calden_Caps next;
    // The name given here must not show up: the name expected after the commit is still "ada" with
    // the next count.
    Start_Calden(next, "ignored", old.Control.Get_Interface(), 0, 0, new_bank.Get_Interface(), &r1);
    check(repeat.Started(), "the second helper did not start");
    check(ready, "the old version is never ready");
    // Stays false when the new version didn't start, so that case ends through the same branch as
    // a commit that failed.
    bool committed = false;
    if (!next.Started())
        check.Fail("the new version did not start");
    else
        committed = Commit_When_Ready(r1);
    if (!committed) {
        check.Fail("the replacement did not commit");
        r1.Release();
        return false;
    }

    // After the commit the old caps lead to the new version. The old one had answered 0, so 1 is
    // expected through the same cap.
    if (const std::string name = Name_Of(old.Served); name != With_Count(First_Name, 1))
        check.Fail("replaced " + name);
    // The cap that came with the new version's own start is expected to be dead after the commit,
    // and Name_Of turns its error into "(no name)".
    if (const std::string name = Name_Of(next.Served); name != "(no name)")
        check.Fail("the retired one answered " + name);
    // The helper's call and the repeating helper's must both be waiting, reached through the old
    // held call cap.
    check(Poll_Waiting(old.Held, 2), "the new version has not both calls");
    // One answer serves both waiting calls. "after 0 errors" shows that the repeating helper never
    // saw its call fail during the switch.
    old.Held.Answer(11);
    if (const std::string name = Name_Of(helper.Served); name != "waited 11")
        check.Fail("deferred " + name);
    if (const std::string name = Name_Of(repeat.Served); name != "waited 11 after 0 errors")
        check.Fail("held " + name);
    r1.Release();
    return true;
}

bool Replace_Process_Body() {
    Check check;
    Sub_Bank bank;
    check(bank.Get() != 0, "no test bank");
    // The refused case is left out only when the replacement failed to commit; when a start or the
    // replacement itself failed, it still runs.
    if (Committed_Replacement(check, bank.Get()))
        Refused_Replacement(check, bank.Get());
    bank.Destroy();
    return check.Ok();
}

} // namespace

// The shared operations ------------------------------------------------------------------------

bool Calden_Caps::Started() const {
    // A start counts only with all four caps. A Calden_Caps that Start_Calden left untouched has
    // none and so reads as not started.
    return Served.Get_Interface() != 0 && Control.Get_Interface() != 0 &&
           Saver.Get_Interface() != 0 && Held.Get_Interface() != 0;
}

// Reports failure through the caps alone: when there is no launch cap or the launch is refused,
// into is left as it was and the caller asks Started(). A null bank means the program's own.
void Start_Calden(Calden_Caps& into, std::string_view name, Cap previous, Cap saved, Cap target,
                  Cap bank, Replacement_Client* replacement) {
    // The name is copied: the launcher's lookup may use the invoke buffer.
    const std::string kept(name);
    const Files::Held_Cap launch(
        Registry::Launcher("calden").Launch_Command(bank != 0 ? bank : SC::Own_Bank::Cap()));
    if (launch.Get() == 0)
        return;
    // Comes before Launch, so the replacement already knows the process when it starts up and
    // turns to the previous version.
    if (replacement != nullptr)
        replacement->Allow(launch.Get());
    Core::Calden_Client::Results results;
    try {
        // The launch takes target, previous, saved, while this function's parameters run previous,
        // saved, target. All are plain caps, so the compiler won't notice a swap.
        results = Core::Calden_Client::Launch(launch.Get(), Registry::Create_Endpoint(),
                                              Registry::Cap_Set_Constructor_Cap(), kept, target,
                                              previous, saved);
    } catch (const Invocation_Error&) {
        return; // a refused start: no caps
    }
    into.Served.Initialize(results.Served);
    into.Control.Initialize(results.Control);
    into.Saver.Initialize(results.Saver);
    into.Held.Initialize(results.Held);
}

Cap New_Sub_Bank() {
    return Registry::Own_Bank().Create_Sub_Bank(0, 0).Get_Interface();
}

std::string Name_Of(Interfaces::Common::Named::Named_Object& named) {
    // Turns a failed call into text that can be compared and printed, so a dead server gives a
    // failed check and doesn't end the test.
    try {
        return named.Name();
    } catch (const Invocation_Error&) {
        return "(no name)";
    }
}

// Collects the state read by read, as one read may deliver less than asked. It ends at a read of 0
// bytes or when 4096 are filled.
std::vector<std::uint8_t> Saved_State(Interfaces::Processes::Saveable::Saveable_Object& control) {
    Closing<Reader> reader(control.State().Get_Interface());
    std::vector<std::uint8_t> state(State_Limit);
    std::size_t length = 0;
    while (length < state.size()) {
        const std::uint64_t got = reader.Read(std::span(state).subspan(length));
        if (got == 0)
            break;
        // Checked before length grows, since a larger count would push it past the buffer and make
        // the next subspan invalid.
        if (got > state.size() - length)
            throw std::out_of_range("vetrum: a read delivered more than it was asked");
        length += static_cast<std::size_t>(got);
    }
    reader.Release();
    // Cuts off the unused zero bytes, so that sizes and comparisons cover what was read.
    state.resize(length);
    return state;
}

// Gives the part behind a variable header, so that two saves can be compared without it. A state
// too short to hold the header is returned whole.
std::vector<std::uint8_t> State_Body(const std::vector<std::uint8_t>& state) {
    if (state.size() <= 11)
        return state;
    // Bytes 8 to 11 are a little-endian count of 4-byte entries that follow: 2, 0, 0, 0 gives 2,
    // and the body starts at 12 + 4 * 2 = 20.
    const std::uint64_t count = std::uint64_t{state[8]} | std::uint64_t{state[9]} << 8 |
                                std::uint64_t{state[10]} << 16 | std::uint64_t{state[11]} << 24;
    // Computed in 64 bits, so the largest 32-bit count can't wrap round and slip through the size
    // check below.
    const std::uint64_t start = 12 + 4 * count;
    if (start > state.size())
        return state;
    return {state.begin() + static_cast<std::ptrdiff_t>(start), state.end()};
}

bool Poll_Ready(Replacement_Client& replacement) {
    for (int i = 0; i < Polls; ++i)
        if (replacement.Ready())
            return true;
    return false;
}

// Commit isn't called unless the replacement became ready within the polls, so false means either
// never ready or refused.
bool Commit_When_Ready(Replacement_Client& replacement) {
    return Poll_Ready(replacement) && replacement.Commit();
}

// Asks up to 100000 times without sleeping. True means at least count calls are waiting, not
// exactly count.
bool Poll_Waiting(Interfaces::Held_Call::Held_Call_Object& held, std::int32_t count) {
    for (int i = 0; i < Polls; ++i)
        if (held.Waiting() >= count)
            return true;
    return false;
}

// The tests ------------------------------------------------------------------------------------

bool Deferral_Test() {
    Output::Put("Deferral test");
    // Calden is launched with this constructor cap, so without it the test is skipped, and a skip
    // counts as passed.
    if (Registry::Cap_Set_Constructor_Cap() == 0) {
        Output::Put(" (skipped: no cap set server)");
        return true;
    }
    return Guarded(Deferral_Body);
}

bool Replacement_Test() {
    Output::Put("Replacement test");
    if (Registry::Cap_Set_Constructor_Cap() == 0) {
        Output::Put(" (skipped: no cap set server)");
        return true;
    }
    return Guarded(Replacement_Body);
}

bool Replace_Process_Test() {
    Output::Put("Replace process test");
    // Either cap being null skips the test, with the same message for both.
    if (Registry::Replacer_Cap() == 0 || Registry::Cap_Set_Constructor_Cap() == 0) {
        Output::Put(" (skipped: no Replacer)");
        return true;
    }
    return Guarded(Replace_Process_Body);
}

} // namespace Vorn::Tests::Replacement
