// The probe of the Replacer's tests: a Vorn program that replaces running servers through the
// Replacer as the system's replacement tests do, with the generated clients, and checks what
// the old caps reach afterwards. Its launch call's word 0 names the scenario
// (replacer_probe_scenarios.hpp); it answers with the number of failed checks as word 0 and a
// report of one line per check: "name: ok" or "name: FAIL what".
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "library/interfaces/common/named_client.hpp"
#include "library/interfaces/core/calden_client.hpp"
#include "library/interfaces/core/file_client.hpp"
#include "library/interfaces/files/transactional_writable_file_client.hpp"
#include "library/interfaces/files/writable_file_client.hpp"
#include "library/interfaces/held_call_client.hpp"
#include "library/interfaces/objects.hpp"
#include "library/interfaces/processes/launch_client.hpp"
#include "library/interfaces/processes/replacement_client.hpp"
#include "library/interfaces/processes/replacer_client.hpp"
#include "library/interfaces/storage/bank_client.hpp"
#include "library/interfaces/streams/releasable_reader_client.hpp"
#include "library/interfaces/streams/releasable_writer_client.hpp"
#include "library/kernel/invocation.hpp"
#include "library/kernel/system_calls.hpp"
#include "platform/servers/replacer/hand_over.hpp"
#include "platform/servers/replacer/tests/replacer_probe_scenarios.hpp"
#include "testing/standins/standin_probe.hpp"

namespace {

namespace SC = Vorn::System_Calls;
namespace I = Vorn::Interfaces;
namespace P = Vorn::Interfaces::Processes;
namespace Scenario = Vorn::Replacer_Probe::Scenario;
namespace Caps = Vorn::Replacer_Probe::Caps;
using namespace Vorn::Testing::Standin_Probe;
using Vorn::Interfaces::Objects::Invocation_Error;
using Vorn::Invocation::Error_Kind;
using Vorn::Invocation::Invocation_Record;

using Bank = I::Storage::Bank::Client::Bank_Client;
using Held = I::Held_Call::Client::Held_Call_Client;
using Named = I::Common::Named::Client::Named_Client;
using Replacement = P::Replacement::Client::Replacement_Client;
using Replacer = P::Replacer::Client::Replacer_Client;
using Launcher = P::Launch::Client::Launch_Client;
using Writable_File = I::Files::Writable_File::Client::Writable_File_Client;
using Version = I::Files::Transactional_Writable_File::Client::Transactional_Writable_File_Client;
using Reader = I::Streams::Releasable_Reader::Client::Releasable_Reader_Client;
using Writer = I::Streams::Releasable_Writer::Client::Releasable_Writer_Client;

// The same bound as the waits inside Hand_Over, so the probe is as patient in its own steps as in
// the ones it leaves to that function.
constexpr int Polls = Vorn::Replacer_Hand_Over::Polls;

// The caps of the launch call, indexed by the Caps constants. main brings the vector to
// Caps::Count entries before a scenario runs, so a cap that was not sent reads as 0 and indexing
// stays in range.
std::vector<Cap> caps;

// A client on a cap the probe keeps: used, then let go of without deleting the cap.
template <typename Client, typename Body> auto On(Cap cap, Body&& body) {
    // forget is declared after client and so is destroyed before it: the cap is taken out of the
    // client first, also when body throws, and the client then ends with nothing to delete.
    Client client(cap);
    struct Forget {
        Client& c;
        ~Forget() { c.Initialize(0); }
    } forget{client};
    return body(client);
}

// The error code a call raises; 0 when it raises none.
template <typename Call> std::uint32_t Error_Of(Call&& call) {
    try {
        call();
    } catch (const Invocation_Error& failure) {
        // An error that carries code 0 is reported as 0xFFFF, so that it cannot be taken for a
        // call that raised nothing.
        return failure.Code() != 0 ? failure.Code() : 0xFFFF;
    }
    return 0;
}

std::string Code_Text(std::uint32_t code) {
    return code == 0 ? "no error" : "error " + std::to_string(code);
}

// Asks the condition again and again, at most Polls times, without sleeping; the conditions used
// here call a server each time. False means the bound ran out, so a check that waits ends even
// when the server does not get there.
bool Wait_For(const std::function<bool()>& condition) {
    for (int i = 0; i < Polls; ++i)
        if (condition())
            return true;
    return false;
}

bool Wait_Ready(Replacement& replacement) {
    return Wait_For([&] { return replacement.Ready(); });
}

// A process of the Calden program: its own launch cap and the caps its launch call answered.
// Launch set with null Caps means that the process was made but its launch call failed, which is
// what Refused_Take_Over looks for.
struct Calden {
    Cap Launch = 0;
    Vorn::Core::Calden_Client::Results Caps;
    // All four caps are required, so a partly answered launch does not count as started.
    bool Started() const {
        return Caps.Served != 0 && Caps.Control != 0 && Caps.Saver != 0 && Caps.Held != 0;
    }
};

// Makes the process in the bank and returns its launch cap. The launch call is a separate step,
// which leaves room for Allow between the two and lets Bad_Input keep a process whose launch call
// is not made.
Cap New_Process(Cap launcher, Cap bank) {
    return On<Launcher>(launcher, [&](Launcher& l) { return l.Launch_Command(bank); });
}

// Calden started in the bank; with a replacement, the new process is allowed by it before its
// launch call. A launch that fails leaves the caps null.
Calden Start_Calden(Cap bank, const std::string& name, Cap target = 0, Cap previous = 0,
                    Replacement* replacement = nullptr) {
    Calden calden;
    calden.Launch = New_Process(caps[Caps::Calden], bank);
    if (calden.Launch == 0)
        return calden;
    if (replacement != nullptr)
        replacement->Allow(calden.Launch);
    // The error is dropped here; callers see the failure through Started(), and Launch stays set
    // so that they can still ask what became of the process.
    try {
        calden.Caps =
            Vorn::Core::Calden_Client::Launch(calden.Launch, caps[Caps::Create_Endpoint],
                                              caps[Caps::Cap_Sets], name, target, previous, 0);
    } catch (const Invocation_Error&) {
    }
    return calden;
}

// The name is how the checks see a server's state: "first 0" for a server, "waited 11" for a
// helper whose Wait was answered with 11. A failed call gives a text of its own, which matches
// none of those names and is itself expected of a retired cap.
std::string Name_Of(Cap served) {
    try {
        return On<Named>(served, [](Named& n) { return n.Name(); });
    } catch (const Invocation_Error&) {
        return "(no name)";
    }
}

int Waiting(Cap held) {
    return On<Held>(held, [](Held& h) { return h.Waiting(); });
}

// A count above the one asked for passes too, so checks that need the exact number compare Waiting
// themselves.
bool Waiting_Reaches(Cap held, int count) {
    return Wait_For([&] { return Waiting(held) >= count; });
}

// A call on a process's launch cap: CLOSED once the process is gone.
std::uint32_t Launch_Cap_Error(Cap launch) {
    return Raw_Call(launch, {}).Error;
}

// Raises the Replacer's error when it refuses, which Error_Of turns into a code. Otherwise the
// caller has to release the returned replacement, as the old version is held back while it lasts.
Replacement Replace(Cap control) {
    return On<Replacer>(caps[Caps::Replacer],
                        [&](Replacer& r) { return r.Replace_Process(control); });
}

// Each scenario runs in a sub-bank of its own and destroys it on the way out, so its processes do
// not outlive it or disturb another scenario.
Bank Sub_Bank() {
    return On<Bank>(caps[Caps::Bank], [](Bank& b) { return b.Create_Sub_Bank(0, 0); });
}

// Calden handed over to a new version with two held Waits and a Wait_With held back by the
// kernel meanwhile; the old caps then reach the new version, which can be replaced in its turn.
void Calden_Hand_Over() {
    Bank e = Sub_Bank();
    // Borrowed from e, so it is of use only until e is destroyed.
    const Cap bank = e.Get_Interface();
    const Calden o = Start_Calden(bank, "first");
    if (!o.Started()) {
        Result("the old version starts", false);
        e.Destroy();
        return;
    }
    Check("the old version answers first 0", [&](std::string& what) {
        what = Name_Of(o.Caps.Served);
        return what == "first 0";
    });
    // Both helpers get the old server's Held_Call cap as their target and each makes a Wait on it.
    // These calls are open when the replacement starts and have to pass to the new version.
    const Calden helper_1 = Start_Calden(bank, "helper", o.Caps.Held);
    const Calden helper_2 = Start_Calden(bank, "helper", o.Caps.Held);
    Check("two Waits are held by the old version", [&](std::string& what) {
        // The count is read a second time for the report, after the wait has settled whether 2 was
        // reached.
        const bool held = Waiting_Reaches(o.Caps.Held, 2);
        what = std::to_string(Waiting(o.Caps.Held));
        return held && helper_1.Started() && helper_2.Started();
    });
    Replacement r = Replace(o.Caps.Control);
    Check("Replace_Process answers a replacement",
          [&](std::string&) { return r.Get_Interface() != 0; });
    if (r.Get_Interface() == 0) {
        e.Destroy();
        return;
    }
    Check("a second replacement of the process is refused", [&](std::string& what) {
        // If the second replacement were granted, it would be released at once and the code would
        // be 0, which fails the check without leaving a replacement open.
        const std::uint32_t code = Error_Of([&] { Replace(o.Caps.Control).Release_And_Close(); });
        what = Code_Text(code);
        return code == static_cast<std::uint32_t>(Error_Kind::NO_ACCESS);
    });
    // Its Wait_With comes while the old version is held back: the kernel keeps it for the new one.
    const Calden repeat = Start_Calden(bank, "repeat", o.Caps.Held);
    Check("the old version gets between calls", [&](std::string&) { return Wait_Ready(r); });
    // Commit has to answer false, and Ready has to hold afterwards: the early commit must leave
    // the replacement usable for the steps that follow.
    Check("a commit before a new version answered commits nothing",
          [&](std::string&) { return !r.Commit() && r.Ready(); });
    // The new version has to live in this bank, since Allow refuses a process from outside it with
    // NO_ACCESS, as Bad_Input checks.
    Bank new_bank = r.Bank();
    // The name "ignored" must not appear later: the name is part of the state taken over from
    // Previous, so the old cap answers "first 1" and not a name beginning with "ignored".
    const Calden n = Start_Calden(new_bank.Get_Interface(), "ignored", 0, o.Caps.Control, &r);
    Check("the new version takes over", [&](std::string& what) {
        what = n.Started() ? "" : "its launch failed";
        return n.Started();
    });
    Check("the replacement commits once ready",
          [&](std::string&) { return Wait_Ready(r) && r.Commit(); });
    Check("the old caps reach the new version, which took the count over", [&](std::string& what) {
        what = Name_Of(o.Caps.Served);
        return what == "first 1";
    });
    // After the commit the new process is reached through the caps the old one had given out.
    // Those from its own launch call lead nowhere, so Name_Of falls back to its failure text.
    Check("the new version's own launch caps are retired", [&](std::string& what) {
        what = Name_Of(n.Caps.Served);
        return what == "(no name)";
    });
    Check("the old process is retired", [&](std::string& what) {
        const std::uint32_t code = Launch_Cap_Error(o.Launch);
        what = Code_Text(code);
        return code == static_cast<std::uint32_t>(Error_Kind::CLOSED);
    });
    // Three calls: the two Waits made before Replace_Process and the Wait_With of repeat, which
    // came during it.
    Check("both held Waits and the held-back Wait_With are the new version's",
          [&](std::string& what) {
              const bool all = Waiting_Reaches(o.Caps.Held, 3);
              what = std::to_string(Waiting(o.Caps.Held));
              return all;
          });
    // One Answer ends all three calls, and its number, 11, comes back in the names of the
    // processes that waited.
    On<Held>(o.Caps.Held, [](Held& h) {
        h.Answer(11);
        return 0;
    });
    Check("each held call is answered once, from the new version", [&](std::string& what) {
        // The text of repeat also gives an error count; 0 there shows that being held back by the
        // kernel did not surface as a failed call.
        what = Name_Of(helper_1.Caps.Served) + ", " + Name_Of(helper_2.Caps.Served) + ", " +
               Name_Of(repeat.Caps.Served);
        return what == "waited 11, waited 11, waited 11 after 0 errors";
    });
    r.Release_And_Close();
    new_bank.Close();
    Check("the new version is replaced in its turn through the old Replaceable cap",
          [&](std::string& what) {
              // Uses the old version's Replaceable cap, not n's: like the served cap, it has to
              // follow the server to its new process. The lambda passes that cap as Previous and
              // null for the other roles.
              const auto outcome = Vorn::Replacer_Hand_Over::Hand_Over(
                  caps[Caps::Replacer], o.Caps.Control, caps[Caps::Calden], [&](Cap launch) {
                      Vorn::Core::Calden_Client::Launch(launch, 0, 0, "again", 0, o.Caps.Control,
                                                        0);
                  });
              what = outcome.Failure + " " + Name_Of(o.Caps.Served);
              // "first" must survive the second hand-over as well, although this version was
              // launched as "again".
              return outcome.Committed && Name_Of(o.Caps.Served) == "first 3";
          });
    e.Destroy();
}

// A new version that refuses to take over ("refuse"): the replacement never commits and the old
// version keeps its state and its held call.
void Refused_Take_Over() {
    Bank e = Sub_Bank();
    const Cap bank = e.Get_Interface();
    const Calden rf = Start_Calden(bank, "refuse");
    const Calden helper = Start_Calden(bank, "helper", rf.Caps.Held);
    Check("the refusing server holds a Wait", [&](std::string&) {
        return rf.Started() && helper.Started() && Waiting_Reaches(rf.Caps.Held, 1);
    });
    Replacement r = Replace(rf.Caps.Control);
    // Kept outside the check, so that the refused process can still be asked for after the
    // replacement is released.
    Cap refused_launch = 0;
    Check("a version that refuses does not start and is never committed", [&](std::string& what) {
        if (r.Get_Interface() == 0 || !Wait_Ready(r)) {
            what = "not ready";
            return false;
        }
        // The cap on the replacement's bank is needed only to make the new process, so it is
        // closed as soon as that is done.
        Bank b = r.Bank();
        const Calden h = Start_Calden(b.Get_Interface(), "other", 0, rf.Caps.Control, &r);
        b.Close();
        refused_launch = h.Launch;
        // After the refusal the replacement has to become ready again, yet Commit must answer
        // false: a launch call that ended in an error does not count as a new version. Commit is
        // asked only when ready, so that a wait that ran out is reported as such.
        const bool ready = Wait_Ready(r);
        const bool committed = ready && r.Commit();
        what = std::string(h.Started() ? "it started" : "") + (committed ? " it committed" : "") +
               (ready ? "" : " never ready");
        return !h.Started() && ready && !committed;
    });
    // The release comes before the checks on the old version, because calls to it are held back
    // while the replacement lasts.
    r.Release_And_Close();
    Check("the refused version is gone", [&](std::string& what) {
        const std::uint32_t code = Launch_Cap_Error(refused_launch);
        what = Code_Text(code);
        // Any error will do here, whereas the old process of a committed replacement has to answer
        // CLOSED.
        return code != 0;
    });
    Check("the old version kept its state", [&](std::string& what) {
        what = Name_Of(rf.Caps.Served);
        return what == "refuse 0";
    });
    Check("the old version kept its held call", [&](std::string& what) {
        // Read before Answer, which ends the Wait and would bring the count to 0.
        const int waiting = Waiting(rf.Caps.Held);
        On<Held>(rf.Caps.Held, [](Held& h) {
            h.Answer(12);
            return 0;
        });
        what = std::to_string(waiting) + ", " + Name_Of(helper.Caps.Served);
        return waiting == 1 && Name_Of(helper.Caps.Served) == "waited 12";
    });
    e.Destroy();
}

// What the Replacer refuses, and a new version that never answers its launch call.
void Bad_Input() {
    Bank e = Sub_Bank();
    const Cap bank = e.Get_Interface();
    const Calden o = Start_Calden(bank, "kept");
    Bank gone_bank = On<Bank>(bank, [](Bank& b) { return b.Create_Sub_Bank(0, 0); });
    const Calden gone = Start_Calden(gone_bank.Get_Interface(), "gone");
    // Destroying the inner bank ends the process in it but not the one named "kept", and leaves
    // gone.Caps.Control in hand as a cap whose process no longer exists.
    gone_bank.Destroy();
    struct Case {
        const char* Title;
        Cap Given;
    };
    // Apart from the null one, these are caps the probe really received, but of another kind or of
    // a process that is gone. All of them must give the same INVALID_OBJECT, so the caller cannot
    // mistake one for a process that is merely busy, which is NO_ACCESS.
    const std::vector<Case> cases = {
        {"no cap", 0},
        {"a Named cap", o.Caps.Served},
        {"a Held_Call cap", o.Caps.Held},
        {"a Saveable cap", o.Caps.Saver},
        {"a bank", bank},
        {"the Replacer itself", caps[Caps::Replacer]},
        {"a launch cap", o.Launch},
        {"the Replaceable of a process that is gone", gone.Caps.Control},
    };
    for (const Case& c : cases)
        Check(std::string("Replace_Process of ") + c.Title + " is refused", [&](std::string& what) {
            // Should a cap be accepted after all, the replacement is released at once, so one
            // failed case does not spoil the next.
            const std::uint32_t code = Error_Of([&] { Replace(c.Given).Release_And_Close(); });
            what = Code_Text(code);
            return code == static_cast<std::uint32_t>(Error_Kind::INVALID_OBJECT);
        });

    // The same server is now replaced with its proper cap, which also shows that the refused calls
    // left it replaceable.
    Replacement r = Replace(o.Caps.Control);
    // While no new version has been allowed, Ready speaks of the old one alone, so true here does
    // not mean that there is something to commit.
    Check("with no new version the old one is ready and nothing commits",
          [&](std::string&) { return Wait_Ready(r) && !r.Commit(); });
    // Made from the same program as the process below; only the bank differs, so a refusal of this
    // one can come from nothing but its place.
    const Cap outside = New_Process(caps[Caps::Calden], bank);
    Bank b = r.Bank();
    const Cap never = New_Process(caps[Caps::Calden], b.Get_Interface());
    struct Allow_Case {
        const char* Title;
        Cap Given;
        Error_Kind Error;
    };
    // The first three are no launch cap of a possible new version and give INVALID_OBJECT. The
    // last is a proper launch cap in the wrong bank and gives NO_ACCESS.
    const std::vector<Allow_Case> allowed = {
        {"no cap", 0, Error_Kind::INVALID_OBJECT},
        {"a Named cap", o.Caps.Served, Error_Kind::INVALID_OBJECT},
        {"the old version's own launch cap", o.Launch, Error_Kind::INVALID_OBJECT},
        {"a process outside the replacement's bank", outside, Error_Kind::NO_ACCESS},
    };
    for (const Allow_Case& c : allowed)
        Check(std::string("Allow of ") + c.Title + " is refused", [&](std::string& what) {
            const std::uint32_t code = Error_Of([&] { r.Allow(c.Given); });
            what = Code_Text(code);
            return code == static_cast<std::uint32_t>(c.Error);
        });
    // A helper's Wait comes while the old version is held back.
    const Calden helper = Start_Calden(bank, "helper", o.Caps.Held);
    // Comes after the refused cases, so it also shows that they left the replacement usable. From
    // here on the replacement waits for the launch answer of this process, and Ready, true before,
    // has to turn false.
    r.Allow(never);
    Check("a new version that never answers is never ready nor committed", [&](std::string&) {
        // When the check passes this loop runs to its end, so it polls 1000 times and not Polls
        // times. One true answer is enough to fail.
        for (int i = 0; i < 1000; ++i)
            if (r.Ready())
                return false;
        return !r.Commit();
    });
    // Release without closing the cap, so that the released replacement can still be asked in the
    // next two checks.
    r.Release();
    Check("released, the replacement is never ready and commits nothing",
          [&](std::string&) { return !r.Ready() && !r.Commit(); });
    Check("a second release is no error", [&](std::string& what) {
        const std::uint32_t code = Error_Of([&] { r.Release(); });
        what = Code_Text(code);
        return code == 0;
    });
    // The release has been made already, so only the cap is left to give up.
    r.Close();
    b.Close();
    Check("the new version that never answered is gone", [&](std::string& what) {
        const std::uint32_t code = Launch_Cap_Error(never);
        what = Code_Text(code);
        return code != 0;
    });
    // Two things have to hold after the release: the state is unchanged, "kept 0", and the
    // helper's Wait, which came while calls were held back, has now reached the old version.
    Check("the old version serves again, with the call held back meanwhile",
          [&](std::string& what) {
              what = Name_Of(o.Caps.Served);
              return what == "kept 0" && helper.Started() && Waiting_Reaches(o.Caps.Held, 1);
          });
    On<Held>(o.Caps.Held, [](Held& h) {
        h.Answer(4);
        return 0;
    });
    // The helper's name carries the number given to Answer, so "waited 4" shows that its call came
    // through with that answer and not with an error.
    Check("the call held back meanwhile is answered once", [&](std::string& what) {
        what = Name_Of(helper.Caps.Served);
        return what == "waited 4";
    });
    e.Destroy();
}

// A new version that dies in its take-over, once it has read the old one's state and the reply
// caps of its held call: nothing commits, the old version goes on with its call, and a later
// replacement by a sound version commits.
void Crashed_Take_Over() {
    Bank e = Sub_Bank();
    const Cap bank = e.Get_Interface();
    const Calden o = Start_Calden(bank, "kept");
    const Calden helper = Start_Calden(bank, "helper", o.Caps.Held);
    Check("the old version holds a Wait", [&](std::string&) {
        return o.Started() && helper.Started() && Waiting_Reaches(o.Caps.Held, 1);
    });
    Replacement r = Replace(o.Caps.Control);
    Check("a new version that dies in its take-over is not committed", [&](std::string& what) {
        if (r.Get_Interface() == 0 || !Wait_Ready(r)) {
            what = "not ready";
            return false;
        }
        Bank b = r.Bank();
        // The victim is a program of its own, launched from another cap than Calden, but it is
        // made in the replacement's bank and allowed like any new version.
        const Cap victim = New_Process(caps[Caps::Victim], b.Get_Interface());
        b.Close();
        r.Allow(victim);
        // The launch call is made by hand and not through a generated client, so the failure stays
        // in the record, where the check can read its code, and is not raised.
        Invocation_Record call;
        SC::Initialize_Send(call, victim);
        SC::Send_Cap(call, o.Caps.Control);
        SC::Receive_Words(call, 8);
        SC::Invoke_Capability(call);
        // The death of the new version has to bring the replacement back to ready without making
        // it fit to commit. Both are needed: a replacement that stayed unready would also refuse
        // the commit, but for another reason.
        const bool ready = Wait_Ready(r);
        const bool committed = ready && r.Commit();
        what = Code_Text(Vorn::Invocation::Error_Code(call)) + (ready ? "" : ", never ready") +
               (committed ? ", committed" : "");
        // The launch call itself must have failed; a victim that answered would not have tested a
        // crash.
        return Vorn::Invocation::Failed(call) && ready && !committed;
    });
    // Ends the replacement, so that the old version receives calls again before it is asked below.
    r.Release_And_Close();
    Check("the old version serves on with its held call", [&](std::string& what) {
        what = Name_Of(o.Caps.Served) + ", " + std::to_string(Waiting(o.Caps.Held));
        // State number 0 and one held call: the old version has the Wait back although the victim
        // had read its reply caps.
        return what == "kept 0, 1";
    });
    // The crash must not leave the server unfit for a later replacement. The name still begins
    // with "kept", not with "sound", because the state comes from the old version.
    Check("a sound version takes over after it", [&](std::string& what) {
        const auto outcome = Vorn::Replacer_Hand_Over::Hand_Over(
            caps[Caps::Replacer], o.Caps.Control, caps[Caps::Calden], [&](Cap launch) {
                Vorn::Core::Calden_Client::Launch(launch, 0, 0, "sound", 0, o.Caps.Control, 0);
            });
        what = outcome.Failure + " " + Name_Of(o.Caps.Served);
        return outcome.Committed && Name_Of(o.Caps.Served) == "kept 2";
    });
    // This Wait was made to the old version and has outlived both the crash and the commit; the
    // number 5 has to arrive at the helper through the new process.
    On<Held>(o.Caps.Held, [](Held& h) {
        h.Answer(5);
        return 0;
    });
    Check("its held call is answered by the new version", [&](std::string& what) {
        what = Name_Of(helper.Caps.Served);
        return what == "waited 5";
    });
    e.Destroy();
}

// A view and not a copy: the text has to outlive the call that uses the bytes.
std::span<const std::uint8_t> Bytes_Of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string Read_Some(Reader& reader, std::size_t size) {
    std::vector<std::uint8_t> piece(size);
    const std::uint64_t count = reader.Read(piece);
    // The count is capped at the size of the buffer, so the string is not built from bytes beyond
    // the piece. A count of 0 gives an empty string, which Read_All takes as the end.
    return std::string(reinterpret_cast<const char*>(piece.data()),
                       static_cast<std::size_t>(std::min<std::uint64_t>(count, size)));
}

std::string Read_All(Reader& reader) {
    std::string text;
    // Reads pieces of up to 4096 bytes until one comes back empty; a short piece does not end the
    // loop.
    for (std::string got; !(got = Read_Some(reader, 4096)).empty();)
        text += got;
    return text;
}

// Opens a reader of its own, so the text starts at the beginning of the file and the position of
// other readers, such as rd, is left alone.
std::string Contents(Writable_File& file) {
    Reader reader = file.Open_Reader();
    std::string text = Read_All(reader);
    reader.Release_And_Close();
    return text;
}

// A file server replaced while it has a reader two bytes in, writers and an open version, and
// while another process appends line after line to it: every line is there once and in order,
// and the reader, the writers and the version go on through the caps made before.
void File_Hand_Over() {
    Bank e = Sub_Bank();
    const Cap bank = e.Get_Interface();
    const Cap first = New_Process(caps[Caps::File], bank);
    Vorn::Core::File_Client::Results o;
    try {
        o = Vorn::Core::File_Client::Launch(first, caps[Caps::Create_Endpoint],
                                            caps[Caps::Cap_Sets], caps[Caps::Clock], 0, 0);
    } catch (const Invocation_Error&) {
    }
    // Covers an error raised by the launch, which leaves both caps at 0, as well as an answer that
    // lacks one of them.
    if (o.File == 0 || o.Control == 0) {
        Result("the file starts", false);
        e.Destroy();
        return;
    }
    Writable_File f(o.File);
    // These writers and the reader are made before the hand-over on purpose. w1 is finished at
    // once, while w2 and rd stay open across it and are used again afterwards.
    Writer w1 = f.Rewrite();
    Writer w2 = f.Append();
    Reader rd = f.Open_Reader();
    w1.Write(Bytes_Of("hello"));
    w1.Release_And_Close();
    Check("the reader starts", [&](std::string& what) {
        // Leaves rd two bytes into "hello", a position the new version has to take over.
        what = Read_Some(rd, 2);
        return what == "he";
    });
    // Made while the file holds just "hello", so the version does not contain the lines the caller
    // appends later.
    Version v = f.New_Version();
    Writer w3 = v.Append();
    Writer calling = f.Append();
    // The caller answers its launch call at once and then writes its lines.
    const Cap caller = New_Process(caps[Caps::Caller], bank);
    {
        Invocation_Record call;
        SC::Initialize_Send(call, caller);
        // Word 0 is the number of lines and the only cap is the writer, in the places where the
        // caller looks for them.
        SC::Send_Word(call, Vorn::Replacer_Probe::Caller_Lines);
        SC::Send_Cap(call, calling.Get_Interface());
        SC::Invoke_Capability(call);
    }
    // The length of one line of the caller: "c0001" and its newline are 6 bytes. The header is the
    // 5 bytes of "hello".
    constexpr std::uint64_t Line = 6;
    constexpr std::uint64_t header = 5;
    Check("the caller is writing", [&](std::string&) {
        // 5 + 20 * 6 = 125 bytes, so at least 20 lines' worth is written before the hand-over
        // starts and it falls in the middle of the writing.
        return Wait_For([&] { return static_cast<std::uint64_t>(f.Size()) >= header + 20 * Line; });
    });
    const auto outcome = Vorn::Replacer_Hand_Over::Hand_Over(
        caps[Caps::Replacer], o.Control, caps[Caps::File],
        [&](Cap launch) { Vorn::Core::File_Client::Launch(launch, 0, 0, 0, o.Control, 0); });
    Check("the file server is replaced while the caller writes", [&](std::string& what) {
        // Measured right after the hand-over. A size below the header plus all the lines shows
        // that the caller still had lines to write, so the replacement really took place under
        // load; otherwise the check fails even though it committed.
        const auto size = static_cast<std::uint64_t>(f.Size());
        what = outcome.Failure + ", " + std::to_string(size) + " bytes at the commit";
        return outcome.Committed && size < header + Vorn::Replacer_Probe::Caller_Lines * Line;
    });
    Check("the old process is retired", [&](std::string& what) {
        const std::uint32_t code = Launch_Cap_Error(first);
        what = Code_Text(code);
        return code == static_cast<std::uint32_t>(Error_Kind::CLOSED);
    });
    std::string expected = "hello";
    for (std::uint32_t i = 1; i <= Vorn::Replacer_Probe::Caller_Lines; ++i) {
        std::string number = std::to_string(i);
        // The same format as the caller's: 12 becomes "c0012". Caller_Lines has to stay below
        // 10000, since the padding is an unsigned 4 minus the number of digits.
        expected += "c" + std::string(4 - number.size(), '0') + number + "\n";
    }
    // The caller counts its failed writes, so 0 requires that the swap did not show up as an error
    // in any of its lines.
    expected += "end 0\n";
    Check("every line of the caller is there once, in order", [&](std::string& what) {
        // Waits for the length only; the comparison of the whole text below is what finds a line
        // that is doubled, lost or out of place.
        Wait_For([&] { return static_cast<std::uint64_t>(f.Size()) >= expected.size(); });
        what = Contents(f);
        const bool same = what == expected;
        // The text is shortened for the report only after it has been compared.
        if (what.size() > 40)
            what = "..." + what.substr(what.size() - 40);
        return same;
    });
    Check("the reader made before goes on where it was", [&](std::string& what) {
        // The "!" goes in first, through the old append writer, so one read tests both: rd has to
        // give "llo", then all the lines and last the "!".
        w2.Write(Bytes_Of("!"));
        what = Read_All(rd);
        const bool same = what == expected.substr(2) + "!";
        if (what.size() > 20)
            what = what.substr(0, 20) + "...";
        return same;
    });
    // The version started from "hello" and gets a "?", so its commit leaves "hello?" and the
    // caller's lines are gone from the file. This is why it comes after the checks that need them.
    Check("the version made before still commits", [&](std::string& what) {
        w3.Write(Bytes_Of("?"));
        v.Commit();
        what = Contents(f);
        return what == "hello?";
    });
    w2.Release_And_Close();
    w3.Release_And_Close();
    rd.Release_And_Close();
    v.Release_And_Close();
    e.Destroy();
}

} // namespace

int main() {
    const Launch_Call call = Receive_Launch_Call();
    caps = call.Caps;
    // A launch call with fewer caps gets nulls for the rest, and surplus ones are cut off.
    caps.resize(Caps::Count, 0);
    SC::Use_Capabilities(caps[Caps::Create_Endpoint], 0, 0, 0);
    const Word scenario = call.Words.empty() ? 0 : call.Words[0];
    // A std::exception that leaves a scenario becomes a failed result, so Finish still runs and
    // the tests get the checks made up to that point.
    try {
        switch (scenario) {
        case Scenario::Calden:
            Calden_Hand_Over();
            break;
        case Scenario::Refused:
            Refused_Take_Over();
            break;
        case Scenario::Bad_Input:
            Bad_Input();
            break;
        case Scenario::Crashed:
            Crashed_Take_Over();
            break;
        case Scenario::File:
            File_Hand_Over();
            break;
        // An unknown number is itself a failed check, since a run without checks would otherwise
        // report no failures.
        default:
            Result("a scenario", false, std::to_string(scenario));
        }
    } catch (const std::exception& failure) {
        Result("the scenario ran to its end", false, failure.what());
    }
    Finish(call);
}
