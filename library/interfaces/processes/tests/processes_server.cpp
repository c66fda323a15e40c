// The processes family's test server: fake processes that keep their segments, their published
// interface, their heap bound and whether they exited or were destroyed. Objects, by number:
//   0 a process (Processes.Process) with a heap of 16 pages (at most 1024), a bank of 64 pages
//     and its control
//   1 a launcher: Launch and Launch_Command make new fake processes charged to the bank given
//     (a null bank is refused); Launch_Command's cap is the new process's Caps.Cap, whose
//     object id is the process's
//   2 a replacer: Replace_Process (of any cap but the null one) gives a replacement that is
//     ready once a cap is allowed, whose Commit succeeds only when ready, and whose bank is a
//     bank of 8 pages
//   3 a replaceable server: its state reads "state of the replaceable server", its caps are a
//     set of two (the process's heap and the launcher), its replies an empty set
//   4 a heap alone, of 16 pages (at most 1024)
//   5 a replacement served by hand: Ready answers the word 2, Commit no word, Bank no cap
//   6 a launcher served by hand: Metadata says 10 bytes and sends the 4 bytes "meta", Launch
//     answers no cap
//   7 a restorable server that takes two notices of a restart and refuses a third
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "library/interfaces/caps/cap_server.hpp"
#include "library/interfaces/caps/tests/fake_caps.hpp"
#include "library/interfaces/processes/heap_server.hpp"
#include "library/interfaces/processes/launch_server.hpp"
#include "library/interfaces/processes/process_control_server.hpp"
#include "library/interfaces/processes/process_server.hpp"
#include "library/interfaces/processes/replaceable_server.hpp"
#include "library/interfaces/processes/replacement_server.hpp"
#include "library/interfaces/processes/replacer_server.hpp"
#include "library/interfaces/processes/restorable_server.hpp"
#include "library/interfaces/storage/tests/fake_storage.hpp"
#include "library/kernel/system_calls.hpp"
#include "testing/harness/raw_object.hpp"
#include "testing/harness/test_server.hpp"

namespace {

namespace SC = Vorn::System_Calls;
namespace P = Vorn::Interfaces::Processes;
namespace Caps = Vorn::Interfaces::Caps;
namespace Storage = Vorn::Interfaces::Storage;
namespace Harness = Vorn::Testing::Harness;
using Vorn::Interfaces::Test_Caps::Fake_Cap_Set;
using Vorn::Interfaces::Test_Storage::Fake_Bank;
using Vorn::Interfaces::Test_Storage::Fake_Reader;
using Vorn::Invocation::Cap;
using Vorn::Invocation::Invocation_Record;
using Vorn::Invocation::Word;

// The served objects are all attached to this one context, which main hands to Serve last. The
// states, controls, launch endpoints and replacements made later go into deques that hold them by
// unique_ptr and are not erased from, so the references that objects keep to one another stay
// valid as the deques grow. A fake refuses a request by throwing a standard exception.
Vorn::Server::Server_Context context;

class Heap final : public P::Heap::Server::Heap_Interface {
  public:
    static constexpr Word Limit = 1024;
    Cap Heap_Cap() override {
        return P::Heap::Server::Cap_Of(context, *this, P::Heap::Heap_Interface);
    }
    Word Current_Bound() override { return bound_; }
    void Request_New_Bound(Word bound) override {
        // The limit itself is accepted: 1024 passes and 1025 throws. The test comes before the
        // assignment, so a refused request leaves the old bound standing.
        if (bound > Limit)
            throw std::out_of_range("heap: past the limit");
        bound_ = bound;
    }

  private:
    Word bound_ = 16;
};

// What a process is, shared by its Process and Process_Control views.
struct Process_State {
    std::uint64_t Object_Id = 0;
    std::map<Word, Word> Segments; // first page -> end page
    // The state holds this cap until Publish_Interface deletes it to store another; 0 means that
    // nothing is published.
    Cap Published = 0;
    bool Exited = false;
    bool Destroyed = false;
    // Stays -1 until Exit_Process. Exited, not this value, tells whether the process has ended,
    // since Exit_Process stores whatever status it is given.
    int Exit_Status = -1;
    Cap Bank = 0; // the bank it is charged to, kept

    // The gate for the Process methods that work on the segments, the published cap or the life of
    // the process; the object id can be read without it. Destroyed is tested first, so a process
    // that exited and was then destroyed through its Control reports that it was destroyed.
    void Check_Running() const {
        if (Destroyed)
            throw std::logic_error("process: destroyed");
        if (Exited)
            throw std::logic_error("process: exited");
    }
};

// main takes the first value for its own process and New_State the following ones, so the first
// launched process gets 0x0000'00A0'0000'0002.
std::uint64_t next_process_id = 0x0000'00A0'0000'0001;

// The control view of a process. It tests Destroyed alone, not Exited, so after an exit the
// published interface can still be read and the process can still be destroyed.
class Control final : public P::Process_Control::Server::Process_Control_Interface {
  public:
    explicit Control(Process_State& state) : state_(state) {}
    Cap Server_Cap() override { return Cap_Of(P::Process_Control::Server_Interface); }
    Cap Cap_Cap() override { return Cap_Of(P::Process_Control::Cap_Interface); }
    Cap Process_Control_Cap() override {
        return Cap_Of(P::Process_Control::Process_Control_Interface);
    }
    Cap Published_Interface() override {
        if (state_.Destroyed)
            throw std::logic_error("process: destroyed");
        return state_.Published;
    }
    void Destroy() override {
        if (state_.Destroyed)
            throw std::logic_error("process: destroyed already");
        state_.Destroyed = true;
    }
    std::uint64_t Get_Object_Id() override { return state_.Object_Id; }

  private:
    Cap Cap_Of(std::uint64_t id) { return P::Process_Control::Server::Cap_Of(context, *this, id); }
    Process_State& state_;
};

std::deque<std::unique_ptr<Process_State>> states;
std::deque<std::unique_ptr<Control>> controls;

Control& New_Control(Process_State& state) {
    Control& control = *controls.emplace_back(std::make_unique<Control>(state));
    P::Process_Control::Server::Attach(context, control);
    return control;
}

// The process's own view. It owns none of the objects it refers to, and the state it changes is
// the one its Control reads, so an exit or a publication made here shows there at once.
class Process final : public P::Process::Server::Process_Interface {
  public:
    Process(Process_State& state, Heap& heap, Fake_Bank& bank, Control& control)
        : state_(state), heap_(heap), bank_(bank), control_(control) {}

    Cap Segment_Cap() override { return Cap_Of(P::Process::Segment_Interface); }
    Cap Server_Cap() override { return Cap_Of(P::Process::Server_Interface); }
    Cap Cap_Cap() override { return Cap_Of(P::Process::Cap_Interface); }
    Cap Process_Cap() override { return Cap_Of(P::Process::Process_Interface); }

    void Add_Segment(Word first, Word end, Storage::Region_Access::Region_Access_Object& region,
                     Word, Word) override {
        if (region.Region_Access_Cap() == 0)
            throw std::invalid_argument("process: no region");
        Add(first, end);
    }
    void Add_Private_Segment(Word first, Word end, Storage::Region::Region_Object& region,
                             Word) override {
        if (region.Region_Cap() == 0)
            throw std::invalid_argument("process: no region");
        Add(first, end);
    }
    void Add_Nonpersistent_Segment(Word first, Word end, Word) override { Add(first, end); }
    void Remove_Segment(Word first) override {
        state_.Check_Running();
        // Segments are keyed by first page, so a page inside one does not find it: with [4, 8)
        // present, Remove_Segment(5) throws and Remove_Segment(4) removes the whole segment.
        if (state_.Segments.erase(first) == 0)
            throw std::invalid_argument("process: no segment begins there");
    }
    Cap Published_Interface() override {
        state_.Check_Running();
        return state_.Published;
    }
    void Destroy() override {
        state_.Check_Running();
        state_.Destroyed = true;
    }
    std::uint64_t Get_Object_Id() override { return state_.Object_Id; }
    P::Heap::Client::Heap_Client Heap_Interface() override {
        state_.Check_Running();
        return P::Heap::Client::Heap_Client::To_Client(heap_.Heap_Cap());
    }
    Storage::Bank::Client::Bank_Client Bank() override {
        state_.Check_Running();
        return Storage::Bank::Client::Bank_Client::To_Client(bank_.Bank_Cap());
    }
    P::Process_Control::Client::Process_Control_Client Control_Cap() override {
        state_.Check_Running();
        return P::Process_Control::Client::Process_Control_Client::To_Client(
            control_.Process_Control_Cap());
    }
    void Exit_Process(std::int32_t status) override {
        state_.Check_Running();
        state_.Exit_Status = status;
        // From here on Check_Running throws, so a second exit is refused and the first status
        // stands.
        state_.Exited = true;
    }
    void Publish_Interface(Cap interface) override {
        state_.Check_Running();
        // The earlier cap is deleted before it is overwritten, since the state holds the one
        // record of it. Publishing 0 thus leaves nothing published.
        if (state_.Published != 0)
            SC::Delete_Cap(state_.Published);
        state_.Published = interface;
    }

  private:
    // A segment of pages [first, end) that overlaps none already there.
    void Add(Word first, Word end) {
        state_.Check_Running();
        if (first >= end)
            throw std::invalid_argument("process: an empty segment");
        // Two half-open ranges overlap when each begins before the other ends. With [4, 8)
        // present, [8, 10) passes because 8 < 8 is false, while [7, 9) is refused because 7 < 8
        // and 4 < 9.
        for (const auto& [from, to] : state_.Segments)
            if (first < to && from < end)
                throw std::invalid_argument("process: segments overlap");
        // This cannot overwrite an entry: a segment with the same first page would have been found
        // to overlap above, as neither range is empty.
        state_.Segments[first] = end;
    }
    Cap Cap_Of(std::uint64_t id) { return P::Process::Server::Cap_Of(context, *this, id); }

    Process_State& state_;
    Heap& heap_;
    Fake_Bank& bank_;
    Control& control_;
};

// The launch cap of a fake process: a Caps.Cap whose object id is the process's.
class Launch_Endpoint final : public Caps::Cap::Server::Cap_Interface {
  public:
    explicit Launch_Endpoint(Process_State& state) : state_(state) {}
    Cap Cap_Cap() override {
        return Caps::Cap::Server::Cap_Of(context, *this, Caps::Cap::Cap_Interface);
    }
    void Destroy() override { state_.Destroyed = true; }
    std::uint64_t Get_Object_Id() override { return state_.Object_Id; }

  private:
    Process_State& state_;
};

std::deque<std::unique_ptr<Launch_Endpoint>> launch_endpoints;

// Makes the state of a launched process. The null bank is refused before anything is stored or an
// id used up, so a refused launch leaves no trace.
Process_State& New_State(Cap bank) {
    if (bank == 0)
        throw std::invalid_argument("launcher: no bank");
    Process_State& state = *states.emplace_back(std::make_unique<Process_State>());
    state.Object_Id = next_process_id++;
    state.Bank = bank;
    return state;
}

class Launcher final : public P::Launch::Server::Launch_Interface {
  public:
    Cap Launch_Cap() override {
        return P::Launch::Server::Cap_Of(context, *this, P::Launch::Launch_Interface);
    }
    P::Process_Control::Client::Process_Control_Client Launch(Cap bank) override {
        // A launched process has no Process object, just its state and this control. Nothing here
        // can publish for it, so its published interface stays 0.
        Control& control = New_Control(New_State(bank));
        return P::Process_Control::Client::Process_Control_Client::To_Client(
            control.Process_Control_Cap());
    }
    Cap Launch_Command(Cap bank) override {
        Launch_Endpoint& endpoint =
            *launch_endpoints.emplace_back(std::make_unique<Launch_Endpoint>(New_State(bank)));
        Caps::Cap::Server::Attach(context, endpoint);
        return endpoint.Cap_Cap();
    }
    std::string Metadata() override { return "test-command: makes fake processes"; }
};

// A replacement goes from waiting to ready to committed and has no way back; Release leaves that
// stage as it is.
class Replacement final : public P::Replacement::Server::Replacement_Interface {
  public:
    explicit Replacement(Cap process) : process_(process), bank_(Fake_Bank::Make(context, 8)) {}
    Cap Resource_Cap() override { return Cap_Of(P::Replacement::Resource_Interface); }
    Cap Replacement_Cap() override { return Cap_Of(P::Replacement::Replacement_Interface); }
    void Release() override {
        SC::Delete_Cap(process_);
        process_ = 0;
    }
    bool Ready() override { return allowed_ != 0; }
    Storage::Bank::Client::Bank_Client Bank() override {
        return Storage::Bank::Client::Bank_Client::To_Client(bank_.Bank_Cap());
    }
    void Allow(Cap item) override {
        // Refusing 0 keeps Ready right, since it takes any other value of allowed_ to mean that a
        // cap was allowed.
        if (item == 0)
            throw std::invalid_argument("replacement: nothing to allow");
        allowed_ = item;
    }
    bool Commit() override {
        // Before Allow this gives false, after Allow the first call gives true, and each later
        // call gives false again, even if another cap is allowed in between.
        if (!Ready() || committed_)
            return false;
        committed_ = true;
        return true;
    }

  private:
    Cap Cap_Of(std::uint64_t id) { return P::Replacement::Server::Cap_Of(context, *this, id); }
    Cap process_;
    Fake_Bank& bank_;
    Cap allowed_ = 0;
    bool committed_ = false;
};

std::deque<std::unique_ptr<Replacement>> replacements;

class Replacer final : public P::Replacer::Server::Replacer_Interface {
  public:
    Cap Replacer_Cap() override {
        return P::Replacer::Server::Cap_Of(context, *this, P::Replacer::Replacer_Interface);
    }
    P::Replacement::Client::Replacement_Client Replace_Process(Cap process) override {
        if (process == 0)
            throw std::invalid_argument("replacer: no process");
        Replacement& replacement =
            *replacements.emplace_back(std::make_unique<Replacement>(process));
        P::Replacement::Server::Attach(context, replacement);
        return P::Replacement::Client::Replacement_Client::To_Client(replacement.Replacement_Cap());
    }
};

// An interface endpoint, by its interface id and the served object's identifier.
struct Endpoint_Name {
    std::uint64_t Interface_Id = 0;
    Vorn::Server::Identifier Identifier = 0;
};

class Replaceable final : public P::Replaceable::Server::Replaceable_Interface {
  public:
    // Takes names and not caps, so that each call of Caps can make new caps from them.
    Replaceable(Endpoint_Name first, Endpoint_Name second) : first_(first), second_(second) {}
    Cap Saveable_Cap() override { return Cap_Of(P::Replaceable::Saveable_Interface); }
    Cap Replaceable_Cap() override { return Cap_Of(P::Replaceable::Replaceable_Interface); }
    Vorn::Interfaces::Streams::Releasable_Reader::Client::Releasable_Reader_Client
    State() override {
        const std::string text = "state of the replaceable server";
        // Each call makes a new reader, so a second State starts from the first byte again. The
        // text goes over as its 31 bytes, without a terminator.
        Fake_Reader& reader = Fake_Reader::Make(context, {text.begin(), text.end()});
        return Vorn::Interfaces::Streams::Releasable_Reader::Client::Releasable_Reader_Client::
            To_Client(reader.Releasable_Reader_Cap());
    }
    Caps::Releasable_Cap_Set::Client::Releasable_Cap_Set_Client Caps() override {
        Fake_Cap_Set& set = Fake_Cap_Set::Make(context, 4);
        set.Append(Copy(first_));
        set.Append(Copy(second_));
        return Caps::Releasable_Cap_Set::Client::Releasable_Cap_Set_Client::To_Client(
            set.Releasable_Cap_Set_Cap());
    }
    Caps::Releasable_Cap_Set::Client::Releasable_Cap_Set_Client Replies() override {
        return Caps::Releasable_Cap_Set::Client::Releasable_Cap_Set_Client::To_Client(
            Fake_Cap_Set::Make(context, 4).Releasable_Cap_Set_Cap());
    }

  private:
    // A set deletes its caps when it is released, so each gets new caps on the objects.
    static Cap Copy(Endpoint_Name name) {
        return Vorn::Server::Create_Endpoint(name.Interface_Id, name.Identifier);
    }
    Cap Cap_Of(std::uint64_t id) { return P::Replaceable::Server::Cap_Of(context, *this, id); }
    Endpoint_Name first_;
    Endpoint_Name second_;
};

class Restorable final : public P::Restorable::Server::Restorable_Interface {
  public:
    Cap Restorable_Cap() override {
        return P::Restorable::Server::Cap_Of(context, *this, P::Restorable::Restorable_Interface);
    }
    void Restored() override {
        // Counts first and then compares: the first two notices give 1 and 2 and pass, the third
        // gives 3 and throws. The count is not reset, so later ones are refused too.
        if (++notices_ > 2)
            throw std::logic_error("restorable: restored twice already");
    }

  private:
    int notices_ = 0;
};

} // namespace

int main() {
    Harness::Start_Test_Server(context);

    static Heap heap;
    P::Heap::Server::Attach(context, heap);
    Fake_Bank& bank = Fake_Bank::Make(context, 64);
    // Made here and not by New_State, which would throw for want of a bank; Bank stays 0 in this
    // one state.
    Process_State& own = *states.emplace_back(std::make_unique<Process_State>());
    own.Object_Id = next_process_id++;
    // New_Control runs as an argument, so the control is stored and attached before the process
    // that refers to it exists.
    static Process process(own, heap, bank, New_Control(own));
    P::Process::Server::Attach(context, process);
    // The order of the Offer calls matches the object numbers listed at the top, this one being 0,
    // so a new object belongs after the last Offer if the others are to keep their numbers.
    Harness::Offer(process.Process_Cap());

    static Launcher launcher;
    P::Launch::Server::Attach(context, launcher);
    Harness::Offer(launcher.Launch_Cap());

    static Replacer replacer;
    P::Replacer::Server::Attach(context, replacer);
    Harness::Offer(replacer.Replacer_Cap());

    // The heap named here is the one of process 0, not lone_heap. Both objects are attached above,
    // before their identifiers are asked for.
    static Replaceable replaceable(
        {P::Heap::Heap_Interface, P::Heap::Server::Identifier_Of(context, heap)},
        {P::Launch::Launch_Interface, P::Launch::Server::Identifier_Of(context, launcher)});
    P::Replaceable::Server::Attach(context, replaceable);
    Harness::Offer(replaceable.Replaceable_Cap());

    static Heap lone_heap;
    P::Heap::Server::Attach(context, lone_heap);
    Harness::Offer(lone_heap.Heap_Cap());

    namespace R = P::Replacement;
    // An endpoint given nullptr replies with no word and no cap, which is how Bank and Commit come
    // back empty. Ready's 2 is neither 0 nor 1, so a client that compared it with 1 would take it
    // for false.
    static Harness::Raw_Object odd_replacement(
        context, R::Replacement_Interface,
        {{R::Release_Endpoint, nullptr},
         {R::Ready_Endpoint,
          [](const Invocation_Record&, Invocation_Record& reply) { SC::Send_Word(reply, 2); }},
         {R::Bank_Endpoint, nullptr},
         {R::Allow_Endpoint, nullptr},
         {R::Commit_Endpoint, nullptr}});
    Harness::Offer(odd_replacement.Interface_Cap());

    namespace L = P::Launch;
    static Harness::Raw_Object odd_launcher(
        context, L::Launch_Interface,
        {{L::Launch_Endpoint, nullptr},
         {L::Launch_Command_Endpoint, nullptr},
         {L::Metadata_Endpoint, [](const Invocation_Record&, Invocation_Record& reply) {
              static const char bytes[] = "meta";
              // The word claims 10 bytes while the buffer carries 4, so a client that went by the
              // word alone would count 6 bytes that did not come.
              SC::Send_Word(reply, 10);
              SC::Send_Buffer(reply, 4, bytes, false);
          }}});
    Harness::Offer(odd_launcher.Interface_Cap());

    static Restorable restorable;
    P::Restorable::Server::Attach(context, restorable);
    Harness::Offer(restorable.Restorable_Cap());

    Harness::Serve(context);
}
