// Init's kernel tests on a test install, against the model kernel with the kernel caps they use
// modelled as the kernel keeps them: derived caps in a tree that a rescind revokes below the
// rescinded cap, device-page runs mapped into init, the IDE controller's configuration space
// and the process table in pieces. A sound kernel passes every check; each deliberate defect
// gives exactly its own FAIL lines.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>

#include "programs/init/tests/model_world.hpp"

namespace {

using namespace Vorn::Init_Model;
using Strings = std::vector<std::string>;
using Step = std::function<Restore_Call(World&)>;

// Splits text at its newlines. A newline at the very end adds no empty line, empty lines in
// between are kept, and a last line without a newline counts too: "a\n\nb" gives "a", "" and "b".
Strings Lines(const std::string& text) {
    Strings lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// What a modelled kernel does wrong.
struct Defects {
    std::size_t Deepest = 8; // derivations allowed below a cap that was not derived
    bool Rescind_Revokes = true;
    bool Ram_Pages = false; // kernel cap 41 grants page 0
    bool Table_Readable = true;
    bool Pages_In_Use = true;     // the memory observer counts some physical pages in use
    bool Swap_Moves_First = true; // a swap moves the first process's caps to the second
    // Launch_Ystrel compares every probe's number with this, so the default lets all launches
    // through as long as the probes are numbered from 1; a probe numbered 0 would match it and
    // fail.
    Word Failing_Probe = 0;       // a probe number whose launch fails
    bool Replacer_Ready = true;   // a replacement ever reports ready
    std::string Refused_Server{}; // a Replaceable the Replacer refuses, by name
};

// Splits each 64-bit value into two words, the low half first: 5 becomes 5, 0. The second value
// therefore starts at word 2, which is where the swap of process banks reads its second id with
// Word_64(2).
std::vector<Word> Words_64(std::initializer_list<std::uint64_t> values) {
    std::vector<Word> words;
    for (const std::uint64_t value : values) {
        words.push_back(static_cast<Word>(value));
        words.push_back(static_cast<Word>(value >> 32));
    }
    return words;
}

// An answer that carries a string: its length in the one word, and its bytes in the buffer with no
// zero after them.
Answer Text(const std::string& text) {
    Answer answer = Answer::Of_Words({static_cast<Word>(text.size())});
    answer.Buffer = Bytes(text.begin(), text.end());
    return answer;
}

// A handler for an interface's objects: the method-cap fetch answers methods made once, each
// with its handler, in slot order.
Handler Interface_Of(Machine& k, std::string name, std::vector<Handler> methods) {
    // The list is shared because a handler may be copied; every copy then hands out the same
    // method objects. It is filled at the first fetch, not here, so an interface whose methods are
    // not fetched makes no objects for them.
    auto made = std::make_shared<std::vector<Object>>();
    return [&k, name, methods, made](const Call& call) {
        if (made->empty()) {
            for (std::size_t i = 0; i < methods.size(); ++i)
                made->push_back(k.Make(name + " " + std::to_string(i), methods[i]));
        }
        // A fetch has three words: 0, the first slot and how many. A first slot past the last
        // method is refused, which also keeps the subtraction below from going under zero.
        if (call.Words.size() != 3 || call.Words[0] != 0 || call.Words[1] >= made->size())
            return Answer::Fail(Vorn::Invocation::Error_Kind::INVALID_OPERATION);
        const std::size_t first = call.Words[1];
        // A caller may ask for more slots than there are. With 4 methods, a fetch of 16 from slot
        // 1 gives the methods in slots 1, 2 and 3.
        const std::size_t count = std::min<std::size_t>(call.Words[2], made->size() - first);
        return Answer::Of_Caps(
            std::vector<Object>(made->begin() + first, made->begin() + first + count));
    };
}

// Kernel caps 6, 7, 27, 41 and 43 as the kernel keeps them, on a world's model kernel.
class Kernel_Model {
  public:
    // Puts the model's handlers in place of the machine's for these caps. The handlers keep this
    // object's address, so it must live, and stay where it is, for as long as the world makes
    // calls.
    Kernel_Model(World& world, Defects defects) : world_(world), defects_(defects) {
        Machine& k = world.Kernel();
        k.Set_Handler(k.Kernel_Cap(27), [this](const Call& call) { return Derive(call); });
        k.Set_Handler(k.Kernel_Cap(6), [this](const Call& call) { return Rescind(call); });
        k.Set_Handler(k.Kernel_Cap(7), [this](const Call& call) {
            if (call.Caps.size() != 1 || call.Caps[0] == 0)
                return Answer::Fail();
            // The cap is forgotten by the machine, but its entry in derived_ stays. Caps derived
            // from it can thus still be traced up through it, so a later rescind of an ancestor
            // reaches them, and they go on working because their calls don't pass through it.
            world_.Kernel().Forget(call.Caps[0]);
            return Answer{};
        });
        k.Set_Handler(k.Kernel_Cap(41), [this](const Call& call) { return Page_Run(call); });
        k.Set_Handler(k.Kernel_Cap(43), [this](const Call& call) { return Table(call); });
        Observers();
    }
    // Gives back the pages that runs mapped into the test's own process. The next model in the
    // same process needs the same fixed addresses, and its mappings would be refused if these were
    // still there.
    ~Kernel_Model() {
        for (const auto& [address, bytes] : mapped_)
            munmap(reinterpret_cast<void*>(address), bytes);
    }
    // A copy would unmap the same pages a second time, while the handlers would go on calling the
    // first object.
    Kernel_Model(const Kernel_Model&) = delete;
    Kernel_Model& operator=(const Kernel_Model&) = delete;

  private:
    // One derived cap. Calls go straight to Origin, whatever the depth; Parent serves Rescind
    // alone, as the link to walk upwards. Depth is 1 for a cap derived from one that was not
    // derived itself.
    struct Derived {
        Object Origin = 0; // the cap's object that was not derived
        Object Parent = 0;
        std::size_t Depth = 0;
        bool Revoked = false;
    };

    Answer Derive(const Call& call) {
        if (call.Caps.size() != 1 || call.Caps[0] == 0)
            return Answer::Fail();
        const Object from = call.Caps[0];
        const auto parent = derived_.find(from);
        // Deriving from a plain cap X gives origin X, parent X and depth 1. Deriving from that
        // result D gives origin X again, but parent D and depth 2.
        Derived d{from, from, 1};
        if (parent != derived_.end())
            d = Derived{parent->second.Origin, from, parent->second.Depth + 1};
        // The depth tested is the one the new cap would have, so with the usual 8 the eighth
        // derivation succeeds and the ninth is refused before any object is made.
        if (d.Depth > defects_.Deepest)
            return Answer::Fail();
        Machine& k = world_.Kernel();
        const Object object = k.Make("derived from " + k.Name(from));
        derived_[object] = d;
        // The handler looks its record up at every call instead of holding a copy, so a rescind
        // that comes after the derivation takes effect at the next call. A valid cap passes the
        // call to its origin unchanged and answers what that answers.
        k.Set_Handler(object, [this, object](const Call& c) {
            const Derived& self = derived_.at(object);
            if (self.Revoked)
                return Answer::Fail(Vorn::Invocation::Error_Kind::INVALID_CAPABILITY);
            return world_.Kernel().Dispatch(self.Origin, c);
        });
        return Answer::Of_Caps({object});
    }

    // Every cap derived below the rescinded one is revoked; the cap itself goes on working.
    Answer Rescind(const Call& call) {
        if (call.Caps.size() != 1 || call.Caps[0] == 0)
            return Answer::Fail();
        // The defect still answers success. The test can notice it just by using the derived caps
        // afterwards.
        if (!defects_.Rescind_Revokes)
            return Answer{};
        // Looks at every derived cap and walks up from its parent until it meets the rescinded cap
        // or one that was not derived, which has no entry and ends the walk. With X, A derived
        // from X and B from A, rescinding A revokes B, since B's walk starts at A. A itself stays
        // valid because its own walk starts at X, and a sibling of A is untouched for the same
        // reason.
        for (auto& [object, d] : derived_) {
            for (Object up = d.Parent; up != 0;) {
                if (up == call.Caps[0]) {
                    d.Revoked = true;
                    break;
                }
                const auto next = derived_.find(up);
                up = next == derived_.end() ? 0 : next->second.Parent;
            }
        }
        return Answer{};
    }

    // Device pages lie between the end of RAM below the first megabyte and its end; invoked with
    // nothing, the run is mapped into init at its own address.
    Answer Page_Run(const Call& call) {
        const Word first = call.Word_At(0);
        const Word count = call.Word_At(1);
        // A run starts at page 16#9C# or later, has at least one page and ends by page 16#100#:
        // from page 16#F0# there is room for 16 pages, and 17 are refused.
        const bool devices = first >= 0x9C && count != 0 && count <= 0x100 - first;
        // With the defect, a run from page 0 is granted as well; other pages below 16#9C# stay
        // refused.
        if (!devices && !(defects_.Ram_Pages && first == 0 && count != 0))
            return Answer::Fail();
        const Object run = world_.Kernel().Make(
            "pages " + std::to_string(first) + " " + std::to_string(count),
            [this, first, count](const Call& c) {
                // A run from page 0 exists only under the defect and can be granted but not
                // mapped, so the test's process never tries to map its own address 0. A call with
                // any words is refused too.
                if (!c.Words.empty() || first == 0)
                    return Answer::Fail();
                const std::uintptr_t address = std::uintptr_t{first} * 4096;
                const std::size_t bytes = std::size_t{count} * 4096;
                // The flag makes mmap fail where something is mapped already instead of replacing
                // it, so neither the test program's own memory nor an earlier run can be
                // overwritten. A run that overlaps a mapped one is therefore refused here, when it
                // is invoked, although the cap for it was made.
                void* at = mmap(reinterpret_cast<void*>(address), bytes, PROT_READ | PROT_WRITE,
                                MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
                // Comparing with the address asked for covers both a failed mapping and a system
                // that does not know the flag, takes the address as a mere hint and maps
                // elsewhere.
                if (at != reinterpret_cast<void*>(address))
                    return Answer::Fail();
                // Noted so that the destructor can unmap the run.
                mapped_[address] = bytes;
                return Answer{};
            });
        return Answer::Of_Caps({run});
    }

    // The table in pieces of two records: idle, init and three modules; init's caps invoked is
    // what the model counted of its calls.
    Answer Table(const Call& call) {
        // A caller must offer a page for the reply, even though a piece fills just 128 bytes of
        // it. A call with no buffer is refused by this same line.
        if (!defects_.Table_Readable || call.Offered < 4096)
            return Answer::Fail();
        struct Row {
            std::uint64_t Id;
            const char* Name;
            std::uint32_t Faults;
            std::uint64_t Ticks;
        };
        const std::vector<Row> rows{{1, "idle", 0, 400},
                                    {2, "init", 12, 50},
                                    {3, "console", 3, 20},
                                    {4, "mem", 40, 30},
                                    {5, "store", 9, 25}};
        // Word 0 is the position of the first row wanted, counted from 0, and not a process id.
        const std::size_t from = call.Word_At(0);
        if (from >= rows.size())
            return Answer::Fail();
        const std::size_t count = std::min<std::size_t>(2, rows.size() - from);
        Bytes bytes(count * 64, 0);
        for (std::size_t i = 0; i < count; ++i) {
            const Row& row = rows[from + i];
            std::uint8_t* at = bytes.data() + i * 64;
            // Init's own count is the length of the machine's trace, so it is above zero and grows
            // with each call traced; the other processes have a fixed 7.
            const std::uint64_t invoked = row.Id == 2 ? world_.Kernel().Trace().size() : 7;
            std::memcpy(at, &row.Id, 8);
            std::memcpy(at + 8, row.Name, std::strlen(row.Name));
            // The places are those the decoder reads: faults at 28, ticks at 32, caps invoked at
            // 40. The name before them has no zero of its own and relies on the buffer being
            // zeroed.
            std::memcpy(at + 28, &row.Faults, 4);
            std::memcpy(at + 32, &row.Ticks, 8);
            std::memcpy(at + 40, &invoked, 8);
        }
        // Where the next piece starts, or 0 at the table's end. The five rows come in three calls:
        // from 0 two rows and next 2, from 2 two rows and next 4, from 4 one row and next 0. A
        // reader that went on after the 0 would start over.
        const std::size_t next = from + count == rows.size() ? 0 : from + count;
        Answer answer =
            Answer::Of_Words({static_cast<Word>(count), static_cast<Word>(next), 1000, 0});
        answer.Buffer = bytes;
        return answer;
    }

    // mem's memory observer, the store's observer and observe's statistics, counting the
    // table's processes: pages mapped by object id, banks below the root for all but idle.
    void Observers() {
        Machine& k = world_.Kernel();
        const std::uint64_t all = 16384;
        // In the defect every page is free, so 16384 less 16384 leaves none in use; otherwise it
        // is 16384 less 9000, or 7384.
        const std::uint64_t free = defects_.Pages_In_Use ? 9000 : all;
        k.Handle_Named("memory observer",
                       Interface_Of(k, "memory observer",
                                    {[](const Call& c) {
                                         // Ten pages for each unit of the object id: init with id
                                         // 2 has 20, and an id of 0 gives no pages, which a check
                                         // of its own in the sources test expects.
                                         return Answer::Of_Words(Words_64({c.Word_64(0) * 10}));
                                     },
                                     [=](const Call&) {
                                         return Answer::Of_Words(Words_64({all, free, 120}));
                                     }}));
        k.Handle_Named("store observer",
                       Interface_Of(k, "store observer",
                                    {[](const Call& c) {
                                         // Idle, with id 1, has no bank; every id from 2 up has
                                         // one. Both words carry the same answer, so a process
                                         // with a bank also has a parent bank.
                                         const Word found = c.Word_64(0) >= 2 ? 1 : 0;
                                         return Answer::Of_Words({found, found});
                                     },
                                     [](const Call&) {
                                         return Answer::Of_Words(Words_64({500, 20, 7, 9}));
                                     }}));
        // The clock is shared between copies of the handler and outlives this method. Each call
        // moves it on by 10 and gives half of it as the second value: first 1010 and 505, then
        // 1020 and 510. So both values rise from one call to the next, and the second stays below
        // the first.
        auto ticks = std::make_shared<std::uint64_t>(1000);
        k.Handle_Named("statistics",
                       Interface_Of(k, "statistics",
                                    {[ticks](const Call&) {
                                         *ticks += 10;
                                         return Answer::Of_Words(Words_64({*ticks, *ticks / 2}));
                                     },
                                     [](const Call&) {
                                         return Answer::Of_Words({5, 1, 64});
                                     },
                                     [=](const Call&) {
                                         return Answer::Of_Words(Words_64({all, free, 120}));
                                     },
                                     [](const Call&) {
                                         return Answer::Of_Words(Words_64({500, 20}));
                                     },
                                     [](const Call&) {
                                         return Answer::Of_Words(Words_64({7, 9}));
                                     }}));
    }

    World& world_;
    Defects defects_;
    // Entries are added by Derive and not taken out again, even when the cap is deleted, since the
    // entries below may need them as links on the way up.
    std::map<Object, Derived> derived_;
    // Address of each mapped run and its length in bytes, for the destructor.
    std::map<std::uintptr_t, std::size_t> mapped_;
};

// Ystrel's probes and Lurret's filler and caller, with kernel caps 30 to 33 over the probes'
// processes and observe's observers of the banks they run in.
class Probe_Model {
  public:
    // Stands in for three programs and four kernel caps. Programs launched under these names don't
    // run: the world asks the functions set here for the answer. As in Kernel_Model, they keep
    // this object's address.
    Probe_Model(World& world, Defects defects) : world_(world), defects_(defects) {
        Machine& k = world.Kernel();
        world.Launch_Answers["Ystrel"] = [this](const Launch_Call& launched, const Call& call) {
            return Launch_Ystrel(launched, call);
        };
        world.Launch_Answers["Lurret"] = [this](const Launch_Call& launched, const Call& call) {
            return Launch_Lurret(launched, call);
        };
        // The statistics object is made by name alone; its methods are those Kernel_Model gives to
        // that name. Observing has one method, which takes a bank's token and hands out an
        // observer for it.
        world.Launch_Answers["observe"] = [this](const Launch_Call&, const Call&) {
            Machine& m = world_.Kernel();
            Answer answer = Answer::Of_Words({0});
            answer.Caps = {m.Make("statistics"),
                           m.Make("observing", Interface_Of(m, "observing", {[this](const Call& c) {
                                                                return Observer(c.Word_64(0));
                                                            }}))};
            return answer;
        };
        k.Handle_Named("process banks", Process_Banks());
        // Holds the calls to a service. The cap must be a service that a process still serves.
        // Calls already answered are not affected; probes launched with a held target will wait.
        k.Set_Handler(k.Kernel_Cap(30), [this](const Call& call) {
            const int process = Behind(call);
            if (process < 0)
                return Answer::Fail();
            held_.insert(call.Caps[0]);
            return Answer{};
        });
        // Releases a service. Erasing it from the set is also the test whether it was held, so a
        // second release in a row is refused.
        k.Set_Handler(k.Kernel_Cap(31), [this](const Call& call) {
            if (call.Caps.size() != 1 || held_.erase(call.Caps[0]) == 0)
                return Answer::Fail();
            // The calls waiting on it are answered by whoever now serves it.
            for (auto& [waiting, target] : waiting_) {
                // A call that waits on another service stays waiting, and one already answered has
                // its target set to 0 and is passed over as well.
                if (target != call.Caps[0])
                    continue;
                // The process is looked up now and not when the wait began, so a swap made in
                // between counts. Probe 3 waits on probe 1; after probes 1 and 2 are swapped,
                // service 1 is served by process 2, and at the release probe 3 takes the name "2".
                // If no process serves it by then, the name becomes empty.
                const int serving = serving_[target];
                processes_[static_cast<std::size_t>(waiting)].Name =
                    serving < 0 ? "" : processes_[static_cast<std::size_t>(serving)].Name;
                processes_[static_cast<std::size_t>(waiting)].State = 1;
                target = 0;
            }
            return Answer{};
        });
        k.Set_Handler(k.Kernel_Cap(32), [this](const Call& call) {
            // Both caps must be services the model has made. Whether a process still serves them
            // is not asked here.
            if (call.Caps.size() != 2 || serving_.count(call.Caps[0]) == 0 ||
                serving_.count(call.Caps[1]) == 0)
                return Answer::Fail();
            // The first service takes over the second's process before the second loses it; in the
            // other order the first would get the -1. With the defect the first keeps its own
            // process, but the second is left with none all the same.
            if (defects_.Swap_Moves_First)
                serving_[call.Caps[0]] = serving_[call.Caps[1]];
            serving_[call.Caps[1]] = -1;
            return Answer{};
        });
        k.Set_Handler(k.Kernel_Cap(33), [this](const Call& call) {
            const int process = Behind(call);
            if (process < 0)
                return Answer::Fail();
            // The state is 2 for a probe whose call waits on a held service and 1 for all others.
            return Answer::Of_Words({processes_[static_cast<std::size_t>(process)].State});
        });
    }

  private:
    // A launched process. Name is what its service answers, and that is how a test learns which
    // process it reached: a probe starts with its own number and may take over its target's name
    // instead.
    struct Process {
        std::uint64_t Id = 0;
        std::string Name{};
        Word State = 1;
        std::uint64_t Bank = 0; // its bank's token
    };

    // The index of the process behind the one cap of a call. It is -1 when the call has another
    // number of caps, the cap is no probe's service, or a swap left the service without a process.
    int Behind(const Call& call) {
        if (call.Caps.size() != 1)
            return -1;
        // Looked up with find, because the map's brackets would add an unknown cap and give it
        // process 0.
        const auto found = serving_.find(call.Caps[0]);
        return found == serving_.end() ? -1 : found->second;
    }

    // Launches name their bank, but observers and charges go by token, so the name is turned back
    // into its token here. A name the world does not know gives 0.
    std::uint64_t Token_Of(const std::string& bank) const {
        for (const auto& [token, name] : world_.Bank_Tokens) {
            if (name == bank)
                return token;
        }
        return 0;
    }

    int New_Process(const Launch_Call& launched, std::string name) {
        // Ids start at 100, above the fixed processes 1 to 5 that the root's observer shows: the
        // first process gets id 100 and index 0, the second 101 and 1. Callers get the index,
        // which stays right when the vector grows, as no process is ever taken out.
        processes_.push_back(
            Process{100 + processes_.size(), std::move(name), 1, Token_Of(launched.Bank)});
        return static_cast<int>(processes_.size() - 1);
    }

    // A Named service of the process: its name, refused once nothing serves it.
    Object Named_Service(int process, const std::string& name) {
        Machine& k = world_.Kernel();
        // The handler needs the number of the very object it belongs to, which is known only once
        // Make has returned. The shared value starts at 0 and is filled in by the assignment
        // below, before anyone can call the service.
        auto self = std::make_shared<Object>(0);
        *self = k.Make(
            name, Interface_Of(k, name, {[this, self](const Call&) {
                                   // Asks who serves the object at each call. A swap changes just
                                   // the entry in serving_, and from then on every cap to the
                                   // service, derived ones included, reaches the other process.
                                   const int serving = serving_[*self];
                                   if (serving < 0)
                                       return Answer::Fail();
                                   return Text(processes_[static_cast<std::size_t>(serving)].Name);
                               }}));
        serving_[*self] = process;
        return *self;
    }

    Answer Launch_Ystrel(const Launch_Call& launched, const Call& call) {
        const Word number = call.Word_At(0);
        // The first word of an answer to a launch is 0 for success. A failed probe answers 1,
        // gives no service and leaves no process behind.
        if (number == defects_.Failing_Probe)
            return Answer::Of_Words({1});
        // The second cap, if there is one, is the service this probe calls when it starts.
        const Object target = call.Caps.size() > 1 ? call.Caps[1] : 0;
        const int process = New_Process(launched, std::to_string(number));
        // What the probe's name becomes depends on the target. If it is held, the probe waits and
        // keeps its own number until the release; if a process serves it, the probe takes that
        // process's name at once; with no target, or one that nothing serves, it keeps its number.
        if (target != 0 && held_.count(target) != 0) {
            waiting_.emplace_back(process, target);
            processes_[static_cast<std::size_t>(process)].State = 2;
        } else if (target != 0 && serving_.count(target) != 0 && serving_[target] >= 0) {
            processes_[static_cast<std::size_t>(process)].Name =
                processes_[static_cast<std::size_t>(serving_[target])].Name;
        }
        Answer answer = Answer::Of_Words({0});
        answer.Caps = {Named_Service(process, "probe " + std::to_string(number))};
        return answer;
    }

    // The filler keeps its pages; the caller's name is "passed" when its target is a filler.
    Answer Launch_Lurret(const Launch_Call& launched, const Call& call) {
        Machine& k = world_.Kernel();
        const Word pages = call.Word_At(0);
        const Object target = call.Caps.size() > 3 ? call.Caps[3] : 0;
        // One program in two parts, told apart by word 0: with a number of pages it is the filler,
        // with 0 the caller, which finds its target in the fourth cap.
        const bool filler = pages != 0;
        // The target must be the writer of a filler launched before, so the filler has to come
        // first; a caller with any other target is named "failed".
        const bool passed = !filler && fillers_.count(target) != 0;
        const int process = New_Process(launched, passed ? "passed" : "failed");
        const Object writer = k.Make(filler ? "filler writer" : "caller writer");
        if (filler)
            fillers_.insert(writer);
        Answer answer = Answer::Of_Words({0});
        answer.Caps = {writer, Named_Service(process, filler ? "filler" : "caller")};
        return answer;
    }

    // An observer of the bank with the token: the root bank's sees idle, init, three modules
    // and every probe; a test bank's its probes.
    Answer Observer(std::uint64_t token) {
        // A token must be known and its bank not destroyed, so a made-up token is refused and so
        // is one whose bank is gone. This is checked when the observer is made, not at its later
        // calls.
        const auto bank = world_.Bank_Tokens.find(token);
        if (bank == world_.Bank_Tokens.end() || world_.Destroyed_Banks.count(token) != 0)
            return Answer::Fail();
        const bool root = bank->second == "root bank";
        // What the observer sees is fixed at this moment, in this order. A probe launched later
        // does not appear in it, and a new observer is needed to see it.
        std::vector<std::pair<std::uint64_t, std::string>> seen;
        if (root)
            seen = {{1, "idle"}, {2, "init"}, {3, "console"}, {4, "mem"}, {5, "store"}};
        for (const Process& process : processes_) {
            // The root sees every probe; any other bank sees those launched with its own token.
            // The name given here is the program's, not the number that the probe's service
            // answers.
            if (root || process.Bank == token)
                seen.emplace_back(process.Id, "ystrel");
        }
        // Shared by all four methods: once the first has set it, the other three refuse every
        // call, while a second release still succeeds.
        auto released = std::make_shared<bool>(false);
        // The position of an id in the list, or -1 if it lies outside the observer's scope. Each
        // method keeps its own copy of the list, since this call's variables are gone when it
        // runs.
        auto in_scope = [seen](std::uint64_t id) {
            for (std::size_t i = 0; i < seen.size(); ++i) {
                if (seen[i].first == id)
                    return static_cast<int>(i);
            }
            return -1;
        };
        Machine& k = world_.Kernel();
        const Handler methods = Interface_Of(
            k, "observer",
            {[released](const Call&) {
                 *released = true;
                 return Answer{};
             },
             [released, seen, in_scope](const Call& c) {
                 if (*released)
                     return Answer::Fail();
                 const std::uint64_t from = c.Word_64(0);
                 // An id of 0 asks for the first process, and an answer of 0 means there are no
                 // more. The root's observer gives 1 for 0, 2 for 1 and so on, and 0 after the
                 // last; an empty bank's gives 0 at once.
                 if (from == 0)
                     return Answer::Of_Words(Words_64({seen.empty() ? 0 : seen[0].first}));
                 const int at = in_scope(from);
                 // An id outside the scope is refused and not answered with 0, so it can't be
                 // mistaken for the end of the list.
                 if (at < 0)
                     return Answer::Fail();
                 const std::size_t next = static_cast<std::size_t>(at) + 1;
                 return Answer::Of_Words(Words_64({next < seen.size() ? seen[next].first : 0}));
             },
             [released, seen, in_scope](const Call& c) {
                 const int at = in_scope(c.Word_64(0));
                 if (*released || at < 0)
                     return Answer::Fail();
                 return Text(seen[static_cast<std::size_t>(at)].second);
             },
             [released, in_scope](const Call& c) {
                 if (*released || in_scope(c.Word_64(0)) < 0)
                     return Answer::Fail();
                 return Answer::Of_Words({3, 0, 0, 0});
             }});
        return Answer::Of_Caps({k.Make("observer " + bank->second, methods)});
    }

    // The store's banks kept under ids: banks of their own, each charged 10 pages for every
    // probe in it and what its children are charged.
    struct Kept_Bank {
        // Children are positions in kept_, not pointers, since the vector may move when it grows.
        // A destroyed bank keeps its place with a flag set, so that the positions of the others
        // stay right.
        std::uint64_t Token = 0;
        std::vector<std::size_t> Children{};
        bool Destroyed = false;
    };

    // Counted afresh at each call from the processes and the tree of banks: with one probe in a
    // bank's child, the child is charged 10 and the bank above it 10 as well. It ends because a
    // child is always a newly made bank.
    std::uint64_t Charged(std::size_t bank) const {
        std::uint64_t pages = 0;
        for (const Process& process : processes_)
            pages += process.Bank == kept_[bank].Token ? 10 : 0;
        for (const std::size_t child : kept_[bank].Children)
            pages += Charged(child);
        return pages;
    }

    Answer Bank_Answer(std::size_t bank) {
        Machine& k = world_.Kernel();
        const std::string name = "kept bank " + std::to_string(bank);
        // Every call makes a new object for the bank, but all objects for one bank work on the
        // same entry in kept_. The methods hold its position and look it up when called, as a
        // reference would not survive the vector's growth.
        const Object object =
            k.Make(name, Interface_Of(k, name,
                                      {[this, bank](const Call&) {
                                           return Answer::Of_Words(Words_64({kept_[bank].Token}));
                                       },
                                       [this, bank](const Call&) {
                                           // The child is made first and the parent looked up
                                           // afterwards, since making it may move every entry of
                                           // kept_.
                                           const std::size_t child = New_Bank();
                                           kept_[bank].Children.push_back(child);
                                           return Bank_Answer(child);
                                       },
                                       [this, bank](const Call&) {
                                           return Answer::Of_Words(Words_64({Charged(bank), 0, 0}));
                                       },
                                       [this, bank](const Call&) {
                                           kept_[bank].Destroyed = true;
                                           return Answer{};
                                       }}));
        // Tells the world the bank's token and name, so that Token_Of finds it when a probe is
        // launched in it and Observer accepts the token.
        world_.Bank_Tokens[kept_[bank].Token] = name;
        return Answer::Of_Caps({object, k.Make(name + " regions")});
    }

    std::size_t New_Bank() {
        // Each bank gets a token of its own, 16 apart: 16#9000#, 16#9010#, 16#9020#. The position
        // returned is that of the entry just added.
        kept_.push_back(Kept_Bank{0x9000 + 0x10 * kept_.size()});
        return kept_.size() - 1;
    }

    Handler Process_Banks() {
        Machine& k = world_.Kernel();
        // The position of the bank kept under an id, or -1 if there is none. A bank destroyed
        // through its own method still has its id in the map, and the flag makes it count as
        // absent.
        auto found = [this](std::uint64_t id) {
            const auto at = ids_.find(id);
            return at == ids_.end() || kept_[at->second].Destroyed ? -1
                                                                   : static_cast<int>(at->second);
        };
        return Interface_Of(
            k, "process banks",
            {[this, found](const Call& c) {
                 // An id that has a living bank is refused; one whose bank was destroyed can be
                 // used again, and the new entry then replaces the old one.
                 if (c.Caps.size() != 1 || c.Caps[0] == 0 || found(c.Word_64(0)) >= 0)
                     return Answer::Fail();
                 const std::size_t bank = New_Bank();
                 ids_[c.Word_64(0)] = bank;
                 return Bank_Answer(bank);
             },
             [this, found](const Call& c) {
                 const int first = found(c.Word_64(0));
                 const int second = found(c.Word_64(2));
                 // Both ids must have living banks before anything is exchanged, so a refused swap
                 // changes nothing.
                 if (first < 0 || second < 0)
                     return Answer::Fail();
                 // The ids exchange their banks; what each held stays with the id.
                 std::swap(ids_[c.Word_64(0)], ids_[c.Word_64(2)]);
                 // Exchanging the children a second time undoes the first exchange for them. Say
                 // id A has bank 0 with child 2, and id B has bank 1 with none. Afterwards A has
                 // bank 1 with child 2, and B has bank 0 with none: a probe in child 2 is now
                 // charged to bank 1, under the same id A as before. Probes launched directly in a
                 // bank stay with its token.
                 std::swap(kept_[static_cast<std::size_t>(first)].Children,
                           kept_[static_cast<std::size_t>(second)].Children);
                 return Answer{};
             },
             [this, found](const Call& c) {
                 const int bank = found(c.Word_64(0));
                 return bank < 0 ? Answer::Fail() : Bank_Answer(static_cast<std::size_t>(bank));
             },
             [this, found](const Call& c) {
                 const int bank = found(c.Word_64(0));
                 if (bank < 0)
                     return Answer::Fail();
                 // Both steps are needed: caps to the bank may still be around and look at the
                 // entry, while the id must be free for a new bank.
                 kept_[static_cast<std::size_t>(bank)].Destroyed = true;
                 ids_.erase(c.Word_64(0));
                 return Answer{};
             }});
    }

    World& world_;
    Defects defects_;
    std::vector<Kept_Bank> kept_;
    // An id and the position in kept_ of the bank kept under it.
    std::map<std::uint64_t, std::size_t> ids_;
    std::vector<Process> processes_;
    std::map<Object, int> serving_; // a probe's service -> the process behind it, -1 for none
    // Services whose calls are held, filled by kernel cap 30 and emptied by 31.
    std::set<Object> held_;
    std::vector<std::pair<int, Object>> waiting_; // a process waiting in a call on a service
    std::set<Object> fillers_;
};

// mem's Replacer over the servers the holders and auth hand back (their Replaceables, by name):
// a replacement is ready at once, gives its own bank, and commits when the new version was
// allowed and launched in that bank with the one role "Previous".
class Replacer_Model {
  public:
    // The launches of Tavrin and Nimbrel answer with objects that do nothing but carry a name;
    // Replace goes by these names. Nimbrel gives two, the user server's first and the home
    // directory's second.
    Replacer_Model(World& world, Defects defects) : world_(world), defects_(defects) {
        Machine& k = world.Kernel();
        world.Launch_Answers["Tavrin"] = [this](const Launch_Call&, const Call&) {
            Answer answer = Answer::Of_Words({0});
            answer.Caps = {world_.Kernel().Make("file replaceable")};
            return answer;
        };
        world.Launch_Answers["Nimbrel"] = [this](const Launch_Call&, const Call&) {
            Answer answer = Answer::Of_Words({0});
            answer.Caps = {world_.Kernel().Make("user replaceable"),
                           world_.Kernel().Make("home replaceable")};
            return answer;
        };
        k.Handle_Named("mem replacer", Interface_Of(k, "mem replacer", {[this](const Call& c) {
                                                        return Replace(c);
                                                    }}));
    }

    std::vector<std::string> Replaced; // Replace_Process's targets, by name
    // Counts the questions whether a replacement is ready, over all replacements together.
    int Polls = 0;

  private:
    Answer Replace(const Call& call) {
        Machine& k = world_.Kernel();
        const std::string target = call.Caps.size() == 1 ? k.Name(call.Caps[0]) : "";
        // Noted before any check, so a refused target is in the list as well. The tests rely on
        // this to tell a replacement that was refused from one that was not asked for.
        Replaced.push_back(target);
        if (!(target.ends_with(" replaceable") || target == "auth replacement") ||
            target == defects_.Refused_Server)
            return Answer::Fail();
        // The number is that of the request, counted from 1 and with refused ones included, so the
        // bank's name shows which request it belongs to.
        const std::string bank = "replacement bank " + std::to_string(Replaced.size());
        // The name of the launch call allowed for this one replacement, set by the fourth method
        // and read by the fifth. Both hold it, and it lasts as long as they do.
        auto allowed = std::make_shared<std::string>();
        // The bank has seven methods that can be fetched but refuse every call. It serves as a
        // bank to launch in and for nothing else.
        std::vector<Handler> bank_methods(7, [](const Call&) { return Answer::Fail(); });
        const Object bank_object = k.Make(bank, Interface_Of(k, bank, bank_methods));
        const std::string name = "replacement of " + target;
        return Answer::Of_Caps({k.Make(
            name,
            Interface_Of(k, name,
                         {[](const Call&) { return Answer{}; },
                          [this](const Call&) {
                              ++Polls;
                              // Without Replacer_Ready this is 0 at every poll, so the replacement
                              // does not come to an end by itself and the caller has to give up.
                              return Answer::Of_Words({defects_.Replacer_Ready ? 1U : 0U});
                          },
                          [bank_object](const Call&) { return Answer::Of_Caps({bank_object}); },
                          [this, allowed](const Call& c) {
                              if (c.Caps.size() != 1)
                                  return Answer::Fail();
                              *allowed = world_.Kernel().Name(c.Caps[0]);
                              return Answer{};
                          },
                          [this, allowed, bank, target](const Call&) {
                              bool launched = false;
                              // Looks through all launches so far for one in this replacement's
                              // bank that has the single role "c Previous", the replaced server as
                              // its single cap, and the program whose launch call was allowed. One
                              // match is enough, and launches elsewhere don't matter.
                              for (const Launch_Call& l : world_.Launch_Calls) {
                                  launched = launched ||
                                             (l.Bank == bank && l.Roles == Strings{"c Previous"} &&
                                              l.Caps == Strings{target} &&
                                              *allowed == l.Program + " launch call");
                              }
                              // A commit without such a launch is no failed call: it succeeds and
                              // says 0.
                              return Answer::Of_Words({launched ? 1U : 0U});
                          }}))});
    }

    World& world_;
    Defects defects_;
};

// A cap set server (a Bank_Constructor making Releasable_Cap_Sets) as restore hands it over.
Object Cap_Set_Server(World& world) {
    Machine& k = world.Kernel();
    // The returned server holds a reference to the world, which must outlive it.
    const Object create = k.Make("cap sets create", [&world](const Call&) {
        Machine& m = world.Kernel();
        // A new list for every set made, shared by the set's four methods. Sets don't see each
        // other's caps.
        auto caps = std::make_shared<std::vector<Object>>();
        const Object append = m.Make("set append", [caps](const Call& c) {
            if (c.Caps.size() != 1)
                return Answer::Fail();
            caps->push_back(c.Caps[0]);
            return Answer{};
        });
        const Object get = m.Make("set get", [caps](const Call& c) {
            const Word position = c.Word_At(0);
            // Positions count from 1: a set of two caps answers 1 and 2 and refuses 0 and 3. The
            // test for 0 must stay, because 1 is taken off below.
            if (position < 1 || position > caps->size())
                return Answer::Fail();
            return Answer::Of_Caps({(*caps)[position - 1]});
        });
        const Object length = m.Make("set length", [caps](const Call&) {
            return Answer::Of_Words({static_cast<Word>(caps->size())});
        });
        const Object release = m.Make("set release", [caps](const Call&) {
            caps->clear();
            return Answer{};
        });
        return Answer::Of_Caps({m.Make_Interface("cap set", {append, get, length, release})});
    });
    // The second method is there to fill its slot; it has a name and no handler of its own.
    return k.Make_Interface("cap set server", {create, k.Make("cap sets create in")});
}

// A test install with the holders, Vetrum and the probes among the programs and restore's caps
// handed over (a cap set server that works, the rest named), run to its end.
struct Install_Options {
    std::set<std::string> Absent{}; // programs the registry does not know
    bool Cap_Set_Server = true;
};

struct Test_Install {
    // The order of the members matters. The models take a reference to Boot in their constructors,
    // so it comes first; it is also destroyed last, after the models whose handlers it calls.
    World Boot;
    Kernel_Model Kernel;
    Probe_Model Probes;
    Replacer_Model Replacer;

    static World::Config Prepared(World::Config config, const Install_Options& options) {
        config.Install_Build = true;
        config.Command_Line = "self-tests";
        config.Programs.insert({"Vetrum", "Kelvane", "Tolvern", "Sorvane", "Quellin", "Drovan",
                                "Ystrel", "Lurret", "Tavrin", "Nimbrel", "user"});
        config.Keys = "alice\nsecret\nsecret\n\n";
        // Taken out after the programs above were added, so a test can leave out one of those as
        // well as one the configuration has by default.
        for (const std::string& program : options.Absent)
            config.Programs.erase(program);
        return config;
    }
    Test_Install(World::Config config, Defects defects, const Install_Options& options = {})
        : Boot(Prepared(std::move(config), options)), Kernel(Boot, defects), Probes(Boot, defects),
          Replacer(Boot, defects) {
        // Makes a step that sends a code after a leading 0, with caps of the given names. The caps
        // are made when the world takes the step, since there is no world to make them in yet.
        auto named = [](Word code, Strings names) {
            return [code, names](World& w) {
                Restore_Call call{{0, code}};
                for (const std::string& name : names)
                    call.Caps.push_back(w.Named(name));
                return call;
            };
        };
        std::vector<Step> script{
            [](World& w) {
                return Restore_Call{{1},
                                    {w.Stream("exec requests", ""), w.Stream("exec image", "e")}};
            },
            [](World& w) {
                return Restore_Call{
                    {1},
                    {w.Stream("registry requests", ""), w.Stream("registry image", "r")},
                    true,
                    "command"};
            },
            named(97, {"clock admin", "clock"}),
            named(91, {"resolver"}),
            named(92, {"remote hosts", "network status"}),
            named(96, {"screen"}),
            [](World& w) {
                return Restore_Call{{0, 99},
                                    {w.Named("console lock"), w.Named("input stream"), w.Terminal(),
                                     w.Named("sessions")}};
            },
            [](World&) { return Restore_Call{{0}}; }};
        // Goes in after the two steps that hand over streams and before the named caps. A test
        // without the server sends the same script with this step missing, not a refusal in its
        // place.
        if (options.Cap_Set_Server)
            script.insert(script.begin() + 2, [](World& w) {
                return Restore_Call{{0, 95}, {Cap_Set_Server(w)}};
            });
        // The script has to be set first: Boot runs the whole install, and when the constructor
        // returns, a test has nothing left to do but look at the results.
        Boot.Restore_Sends(script);
        Boot.Boot();
    }
};

// The lines of init's output that the four kernel tests wrote, with their failure lines.
Strings Kernel_Test_Lines(World::Config config, Defects defects) {
    // The install lives as long as this call, so its mapped pages are gone before a test with
    // several cases makes the next one.
    const Test_Install install(std::move(config), defects);
    Strings kept;
    for (const std::string& line : Lines(install.Boot.Transcript)) {
        for (const char* test : {"derive test", "dma test", "process readings test", "pci test"}) {
            // The check lines start with the test's name, but the line for a failed test starts
            // with "init: " and is compared whole, so other messages of init that mention a test
            // are not picked up.
            if (line.starts_with(test) || line == "init: " + std::string(test) + " failed")
                kept.push_back(line);
        }
    }
    return kept;
}

Strings Failures(const Strings& lines) {
    Strings failed;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(failed), [](const std::string& l) {
        // Takes both kinds of line: a check that ends in ": FAIL" and the line for the whole test,
        // which ends in " failed".
        return l.ends_with(": FAIL") || l.ends_with(" failed");
    });
    return failed;
}

// Compared as a whole, so a check that is missing, added, renamed or moved fails the test just as
// a FAIL does. The two lines about the depth of eight stand here twice because the test writes
// them twice.
const Strings Sound_Lines{
    "derive test: capabilities are derived: ok",
    "derive test: they work: ok",
    "derive test: the rescinded capability goes on working: ok",
    "derive test: what was derived from it does not: ok",
    "derive test: its sibling and its parent go on working: ok",
    "derive test: a revoked capability is deleted with the Delete flag: ok",
    "derive test: so is a valid one: ok",
    "derive test: and their numbers are free: ok",
    "derive test: the retired Delete_Cap cap still deletes: ok",
    "derive test: derived to a depth of eight, and no more: ok",
    "derive test: the deepest one works: ok",
    "derive test: derived to a depth of eight, and no more: ok",
    "derive test: the deepest one works: ok",
    "derive test: deleting a parent leaves its child working: ok",
    "derive test: a parent in a cap set leaves its child working: ok",
    "derive test: the parent taken from the set works: ok",
    "derive test: rescinding it revokes the child: ok",
    "dma test: pages granted: ok",
    "dma test: mapped pages hold what was written: ok",
    "dma test: overlapping grant refused: ok",
    "dma test: range past the first megabyte refused: ok",
    "dma test: RAM refused: ok",
    "process readings test: a call with no buffer is refused: ok",
    "process readings test: the table is read to its end: ok",
    "process readings test: there are processes: ok",
    "process readings test: idle is there: ok",
    "process readings test: init is there: ok",
    "process readings test: init has invoked caps: ok",
    "process readings test: ticks were charged: ok",
    "process readings test: no more ticks charged than counted: ok",
    "pci test: IDE controller found: ok",
    "pci test: no second IDE controller: ok",
    "pci test: vendor id read back: ok",
    "pci test: BAR 4 is 16 I/O ports: ok",
    "pci test: command register written back unchanged: ok",
    "pci test: other command bits refused: ok",
    "pci test: device granted: ok",
    "pci test: BAR 4 ports refused, since ata has them (#1233): ok",
    "pci test: device refused to another owner: ok",
};

TEST(Init_Kernel_Tests, ASoundKernelPassesEveryCheckInOrder) {
    EXPECT_EQ(Kernel_Test_Lines({}, {}), Sound_Lines);
}

TEST(Init_Kernel_Tests, EachKernelDefectGivesExactlyItsFailLines) {
    struct Case {
        std::string Name;
        Defects Kernel;
        World::Config Machine;
        Strings Failed;
    };
    World::Config writable_command{};
    // All sixteen bits of the command register take what is written, so a bit that must be refused
    // gets through.
    writable_command.Command_Writable = 0xFFFF;
    const std::vector<Case> cases{
        {"derive depth 9 allowed",
         {.Deepest = 9},
         {},
         {"derive test: derived to a depth of eight, and no more: FAIL",
          "derive test: the deepest one works: FAIL",
          "derive test: derived to a depth of eight, and no more: FAIL",
          "derive test: the deepest one works: FAIL", "init: derive test failed"}},
        {"a rescind that revokes nothing",
         {.Rescind_Revokes = false},
         {},
         {"derive test: what was derived from it does not: FAIL",
          "derive test: rescinding it revokes the child: FAIL", "init: derive test failed"}},
        {"page 0 granted",
         {.Ram_Pages = true},
         {},
         {"dma test: RAM refused: FAIL", "init: dma test failed"}},
        {"command bit 16#100# writable",
         {},
         writable_command,
         {"pci test: other command bits refused: FAIL", "init: pci test failed"}},
    };
    // Each case runs an install of its own, with one thing wrong. A check that fails beyond those
    // listed is as much an error as one that should fail and passes.
    for (const Case& c : cases)
        EXPECT_EQ(Failures(Kernel_Test_Lines(c.Machine, c.Kernel)), c.Failed) << c.Name;
}

TEST(Init_Kernel_Tests, ThePiix4ControllerIsFoundThroughTheSecondLookUp) {
    World::Config piix4{};
    piix4.Ide_Device = 0x7111;
    EXPECT_EQ(Kernel_Test_Lines(piix4, {}), Sound_Lines);
}

TEST(Init_Kernel_Tests, WithoutAControllerOrATableTheirTestsEndAtTheirFirstFailure) {
    World::Config no_ide{};
    no_ide.Ide_Controller = false;
    const Strings lines = Kernel_Test_Lines(no_ide, {.Table_Readable = false});
    // From the first failure to the end of the kept lines, which takes in the pci test too, since
    // it runs later. If the line is missing, the list is empty and the comparison below fails.
    const Strings process(
        std::find(lines.begin(), lines.end(), "process readings test: the table is read: FAIL"),
        lines.end());
    EXPECT_EQ(process, (Strings{"process readings test: the table is read: FAIL",
                                "init: process readings test failed",
                                "pci test: IDE controller found: FAIL", "init: pci test failed"}));
}

// A launch as "program in bank: role = cap, ...".
std::string Shown(const Launch_Call& call) {
    std::string shown = call.Program + " in " + call.Bank + ":";
    // Goes by the roles: a role with no cap at its place is shown with "?", and caps beyond the
    // last role are not shown.
    for (std::size_t i = 0; i < call.Roles.size(); ++i)
        shown += " " + call.Roles[i] + " = " + (i < call.Caps.size() ? call.Caps[i] : "?") + ",";
    return shown;
}

// The launches of the given programs in the order they were made, which is not the order of the
// set.
Strings Launched(const World& world, const std::set<std::string>& programs) {
    Strings shown;
    for (const Launch_Call& call : world.Launch_Calls) {
        if (programs.count(call.Program) != 0)
            shown.push_back(Shown(call));
    }
    return shown;
}

const std::set<std::string> Holders{"Kelvane", "Tolvern", "Sorvane", "Vetrum", "Quellin", "Drovan"};

// The lines of the tests of that name ("statistics test") and their failure lines.
Strings Test_Lines(const World& world, std::initializer_list<std::string> tests) {
    // The lines come in the transcript's order, whatever order the tests are named in. The colon
    // belongs to the match, so a test whose name merely begins like another's is not taken for it.
    Strings kept;
    for (const std::string& line : Lines(world.Transcript)) {
        for (const std::string& test : tests) {
            if (line.starts_with(test + ": ") || line == "init: " + test + " failed")
                kept.push_back(line);
        }
    }
    return kept;
}

TEST(Init_Observer_Tests, SoundSourcesPassEveryCheckInOrder) {
    const Test_Install install({}, {});
    EXPECT_EQ(Test_Lines(install.Boot, {"observer sources test", "statistics test"}),
              (Strings{"observer sources test: mem has a Memory_Observer: ok",
                       "observer sources test: the store has a Store_Observer: ok",
                       "observer sources test: the process table is read: ok",
                       "observer sources test: processes have pages mapped: ok",
                       "observer sources test: processes have taken page faults: ok",
                       "observer sources test: some process has a bank: ok",
                       "observer sources test: every process bank has a parent: ok",
                       "observer sources test: a process with no object id has no pages: ok",
                       "observer sources test: physical memory has pages: ok",
                       "observer sources test: some physical pages are in use: ok",
                       "observer sources test: dirty pages are no more than all: ok",
                       "observer sources test: the root bank has pages: ok",
                       "observer sources test: the root bank has regions: ok",
                       "observer sources test: the store has read or written: ok",
                       "statistics test: observe is running: ok",
                       "statistics test: the clock has ticked: ok",
                       "statistics test: idle has no more ticks than the clock: ok",
                       "statistics test: the times only go up: ok",
                       "statistics test: there are processes: ok",
                       "statistics test: no more are ready than there are: ok",
                       "statistics test: observe is running, so one is ready: ok",
                       "statistics test: no more processes than the limit: ok",
                       "statistics test: physical memory has pages: ok",
                       "statistics test: some physical pages are in use: ok",
                       "statistics test: dirty pages are no more than all: ok",
                       "statistics test: the root bank has pages: ok",
                       "statistics test: the root bank has regions: ok",
                       "statistics test: the store has read or written: ok"}));
}

TEST(Init_Observer_Tests, WithoutObserveTheStatisticsTestPrintsOnlyItsFirstCheck) {
    // Two separate defects in one install: the statistics test needs observe and stops without it,
    // while the sources test asks the observers directly and so still gets as far as the memory
    // with no page in use.
    const Test_Install install({}, {.Pages_In_Use = false}, {.Absent = {"observe"}});
    EXPECT_EQ(
        Test_Lines(install.Boot, {"statistics test"}),
        (Strings{"statistics test: observe is running: FAIL", "init: statistics test failed"}));
    // Memory with no page in use fails its one check in the sources test.
    EXPECT_EQ(Failures(Test_Lines(install.Boot, {"observer sources test"})),
              (Strings{"observer sources test: some physical pages are in use: FAIL",
                       "init: observer sources test failed"}));
}

const Strings Probe_Lines{
    "swap test: probes 1 and 2 answer their numbers: ok",
    "swap test: hold the calls to probe 1: ok",
    "swap test: launch probe 3: ok",
    "swap test: probe 3's call to probe 1 waits: ok",
    "swap test: swap probes 1 and 2: ok",
    "swap test: release the calls: ok",
    "swap test: a cap to probe 1 reaches probe 2: ok",
    "swap test: a cap derived from one reaches probe 2: ok",
    "swap test: probe 3's waiting call was answered by probe 2: ok",
    "swap test: a cap to probe 2 is refused: ok",
    "hand over test: the probe answers: ok",
    "hand over test: the probe's storage is charged to the old bank: ok",
    "hand over test: the owners are swapped: ok",
    "hand over test: the sub-bank keeps its charges: ok",
    "hand over test: its charges moved to the new bank: ok",
    "hand over test: the bank above them is unchanged: ok",
    "hand over test: the old bank is gone: ok",
    "hand over test: the probe still answers: ok",
    "page test: checkpoint the caller's buffer: ok",
    "page test: fill 80 MiB, checkpointing as it goes, and read it and the pinned buffer back: ok",
    "page test: fill 80 MiB with no checkpoints, and read it and the pinned buffer back: ok",
    "observer test: observe gives Observing, and there are test banks: ok",
    "observer test: launch a probe in a test bank: ok",
    "observer test: a bank has a token: ok",
    "observer test: a bank's token stays the same: ok",
    "observer test: each bank has its own token: ok",
    "observer test: the root bank's token gives an observer: ok",
    "observer test: the root's observer starts at idle: ok",
    "observer test: the root's observer sees more than idle: ok",
    "observer test: a test bank's token gives an observer: ok",
    "observer test: the test bank's observer sees the probe: ok",
    "observer test: and nothing else: ok",
    "observer test: the probe has a name: ok",
    "observer test: the probe has a state: ok",
    "observer test: idle, outside the scope, is refused: ok",
    "observer test: the empty bank's observer sees nothing: ok",
    "observer test: a released observer is refused: ok",
    "observer test: a made-up token is refused: ok",
    "observer test: a destroyed bank's token is refused: ok",
};

// A list at namespace scope keeps its strings for the whole run, so every test below can pass it
// on.
const std::initializer_list<std::string> Probe_Tests{"swap test", "hand over test", "page test",
                                                     "observer test"};

TEST(Init_Probe_Tests, SoundProbesAndObserversPassEveryCheckInOrder) {
    Test_Install install({}, {});
    EXPECT_EQ(Test_Lines(install.Boot, Probe_Tests), Probe_Lines);
    // The tests keep none of the caps they made: probes, derived caps, observers, banks kept
    // under ids, device pages, cap sets or replacements.
    for (const std::string& name : install.Boot.Kernel().Held_Names()) {
        // These are the beginnings of the names the models give to what they make, such as "probe
        // 1", "derived from commands" or "kept bank 0". A model that names its objects differently
        // needs its new name here, or the check passes without looking at them.
        for (const char* made : {"probe ", "filler", "caller", "derived from", "observer ",
                                 "kept bank", "pages ", "replacement of"})
            EXPECT_FALSE(name.starts_with(made)) << name;
        EXPECT_NE(name, "cap set"); // the derive test's set, not restore's server
    }
}

TEST(Init_Probe_Tests, ASwapThatLeavesTheFirstProcessReachableFailsItsThreeChecks) {
    // Service 1 is still served by process 1, so a direct call, a call through a derived cap and
    // the released call of probe 3 all give "1" where "2" is expected. The check that probe 2's
    // cap is refused passes, since the model takes that process away even with the defect.
    const Test_Install install({}, {.Swap_Moves_First = false});
    EXPECT_EQ(Failures(Test_Lines(install.Boot, Probe_Tests)),
              (Strings{"swap test: a cap to probe 1 reaches probe 2: FAIL",
                       "swap test: a cap derived from one reaches probe 2: FAIL",
                       "swap test: probe 3's waiting call was answered by probe 2: FAIL",
                       "init: swap test failed"}));
}

TEST(Init_Probe_Tests, WithoutProbe3ItsTwoChecksAreSkippedAndTheOthersStillRun) {
    const Test_Install install({}, {.Failing_Probe = 3});
    EXPECT_EQ(
        Test_Lines(install.Boot, {"swap test"}),
        (Strings{"swap test: probes 1 and 2 answer their numbers: ok",
                 "swap test: hold the calls to probe 1: ok", "swap test: launch probe 3: FAIL",
                 "swap test: swap probes 1 and 2: ok", "swap test: release the calls: ok",
                 "swap test: a cap to probe 1 reaches probe 2: ok",
                 "swap test: a cap derived from one reaches probe 2: ok",
                 "swap test: a cap to probe 2 is refused: ok", "init: swap test failed"}));
}

TEST(Init_Probe_Tests, WithoutTheProbeProgramsTheTestsFailWithoutTheirChecks) {
    const Test_Install install({}, {}, {.Absent = {"Ystrel", "Lurret"}});
    EXPECT_EQ(
        Test_Lines(install.Boot, Probe_Tests),
        (Strings{"init: swap test failed", "init: hand over test failed", "init: page test failed",
                 "observer test: observe gives Observing, and there are test banks: FAIL",
                 "init: observer test failed"}));
}

TEST(Init_Test_Install, EveryTestFailingWritesItsLineInOrderAndTheInstallGoesOn) {
    World::Config machine{};
    machine.Ide_Controller = false;
    // Something is wrong for each test in turn: the depth, page 0, the unreadable table, the
    // absent controller and the missing programs. Auth is not among the absent programs, so its
    // replacement still passes at the end.
    const Test_Install install(
        machine, {.Deepest = 9, .Ram_Pages = true, .Table_Readable = false, .Pages_In_Use = false},
        {.Absent = {"Vetrum", "Kelvane", "Tolvern", "Sorvane", "Quellin", "Drovan", "Ystrel",
                    "Lurret", "Tavrin", "Nimbrel", "observe"}});
    Strings said;
    const Strings lines = Lines(install.Boot.Transcript);
    const auto from = std::find(lines.begin(), lines.end(), "running self tests");
    // Must hold before the copy below: with no such line there would be nothing to copy from.
    ASSERT_NE(from, lines.end());
    std::copy_if(from, lines.end(), std::back_inserter(said), [](const std::string& line) {
        // Checks and other output are left out, and so are the lines about programs that could not
        // be started; what remains is one line of init for each thing that failed, and the two at
        // the end.
        return line.starts_with("init: ") && !line.starts_with("init: unable to start");
    });
    EXPECT_EQ(said, (Strings{"init: derive test failed", "init: dma test failed",
                             "init: process readings test failed", "init: pci test failed",
                             "init: swap test failed", "init: hand over test failed",
                             "init: page test failed", "init: Kelvane did not start",
                             "init: Tolvern did not start", "init: Sorvane did not start",
                             "init: file replace test: FAIL", "init: self tests failed",
                             "init: user replace test: FAIL", "init: Quellin did not start",
                             "init: Drovan did not start", "init: observer sources test failed",
                             "init: statistics test failed", "init: observer test failed",
                             // the install's own, with nothing copied to the library
                             "init: no display settings in the library",
                             "init: auth replace test: PASS"}));
    EXPECT_TRUE(install.Boot.Restarted);
}

TEST(Init_Holders, EachStartsInItsBankWithItsRolesInOrder) {
    Test_Install install({}, {});
    // Banks are shown with their limit and size in hexadecimal.
    EXPECT_EQ(
        Launched(install.Boot, Holders),
        (Strings{
            "Kelvane in bank 6 (6400, 128): c Caps.Create_Endpoint = k5, c Streams.Standard_Output "
            "= output stream,",
            "Tolvern in bank 7 (800, 128): c Caps.Create_Endpoint = k5, c Streams.Standard_Output "
            "= "
            "output stream,",
            "Sorvane in no cap: c Caps.Create_Endpoint = k5, c Streams.Standard_Output = output "
            "stream, c Caps.Rescind_Cap = k6, c Parent = derived from commands, c Child = derived "
            "from derived from commands,",
            "Vetrum in no cap: c Streams.Standard_Output = output stream, c Caps.Create_Endpoint = "
            "k5, c Commands.Find_Command = commands, c Time.Clock_Service = clock, c "
            "Storage.Storage_Service = kernel bank of bank 8 (10, 8), c Screens.Screen_Service = "
            "screen, c "
            "Caps.Create_Signal = k29, c Caps.Cap_Set_Service = cap set server, c "
            "Processes.Replace_Process = mem replacer, c Time.Timer_Service = timer, c "
            "Network.Remote_Hosts_Service = remote hosts, c Network.Status_Service = network "
            "status, c Network.Resolver_Service = resolver, c Network.HTTP_Service = http service,",
            "Quellin in no cap: c Caps.Create_Endpoint = k5, c Streams.Standard_Output = output "
            "stream, c Commands.Find_Command = commands, c Caps.Cap_Set_Service = cap set server,",
            "Drovan in no cap: c Caps.Create_Endpoint = k5, c Streams.Standard_Output = output "
            "stream, c Caps.Create_Signal = k29, c Time.Timer_Service = timer,"}));
    const Strings lines = Lines(install.Boot.Transcript);
    for (const std::string& line : lines) {
        EXPECT_FALSE(line.ends_with("did not start")) << line;
        EXPECT_NE(line, "init: self tests failed");
    }
    // Init keeps none of the caps it derived for Sorvane.
    for (const std::string& name : install.Boot.Kernel().Held_Names())
        EXPECT_FALSE(name.starts_with("derived from")) << name;
}

TEST(Init_Holders, AMissingOrFailingStartWritesItsLineAndTheOthersStillStart) {
    World::Config config{};
    // Two ways for a start to go wrong: Kelvane and Vetrum are known but their launch fails, while
    // Drovan is not known at all. Vetrum has no "did not start" line; its failure shows as "init:
    // self tests failed".
    config.Failing = {"Kelvane", "Vetrum"};
    const Test_Install install(config, {}, {.Absent = {"Drovan"}, .Cap_Set_Server = false});
    Strings failed;
    for (const std::string& line : Lines(install.Boot.Transcript)) {
        if (line.ends_with("did not start") || line == "init: self tests failed")
            failed.push_back(line);
    }
    EXPECT_EQ(failed, (Strings{"init: Kelvane did not start", "init: self tests failed",
                               "init: Quellin did not start", "init: Drovan did not start"}));
    // Quellin is not launched without the cap set server; Tolvern and Sorvane start.
    EXPECT_EQ(Launched(install.Boot, {"Quellin"}).size(), 0U);
    EXPECT_EQ(Launched(install.Boot, {"Tolvern", "Sorvane"}).size(), 2U);
}

TEST(Init_Replace_Tests, EachServerIsReplacedByANewVersionInItsReplacementsBank) {
    const Test_Install install({}, {});
    const Strings lines = Lines(install.Boot.Transcript);
    for (const char* line : {"init: file replace test: PASS", "init: user replace test: PASS",
                             "init: auth replace test: PASS"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
    // Requests and not successes are listed, in the order made: the file server, then the user
    // server and the directory server that Nimbrel gave together, and auth last.
    EXPECT_EQ(install.Replacer.Replaced, (Strings{"file replaceable", "user replaceable",
                                                  "home replaceable", "auth replacement"}));
    Strings new_versions;
    for (const Launch_Call& call : install.Boot.Launch_Calls) {
        // Banks with this beginning are named by Replace alone, so it picks out the new versions
        // from all other launches of the same programs.
        if (call.Bank.starts_with("replacement bank"))
            new_versions.push_back(Shown(call));
    }
    EXPECT_EQ(new_versions,
              (Strings{"file in replacement bank 1: c Previous = file replaceable,",
                       "user in replacement bank 2: c Previous = user replaceable,",
                       "directory in replacement bank 3: c Previous = home replaceable,",
                       "auth in replacement bank 4: c Previous = auth replacement,"}));
}

TEST(Init_Replace_Tests, AReplacementNeverReadyFailsAfterItsPollsWithoutANewVersion) {
    const Test_Install install({}, {.Replacer_Ready = false});
    const Strings lines = Lines(install.Boot.Transcript);
    for (const char* line : {"init: file replace test: FAIL", "init: user replace test: FAIL",
                             "init: auth replace test: FAIL"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
    // The user server's replacement failed, so the directory server's was never asked for.
    EXPECT_EQ(install.Replacer.Replaced,
              (Strings{"file replaceable", "user replaceable", "auth replacement"}));
    // Three replacements were begun, for the file server, the user server and auth, and each was
    // polled 100000 times before init gave up. A change to init's number of polls has to be made
    // here too.
    EXPECT_EQ(install.Replacer.Polls, 3 * 100000);
    for (const Launch_Call& call : install.Boot.Launch_Calls)
        EXPECT_FALSE(call.Bank.starts_with("replacement bank")) << Shown(call);
}

TEST(Init_Replace_Tests, AUserServerThatCannotBeReplacedLeavesTheDirectoryServerAlone) {
    // The refusal comes from the Replacer's first call, so there is no replacement to poll. The
    // name is still in the list below, because Replace notes it before refusing; "home
    // replaceable" is missing because it was not asked for.
    const Test_Install install({}, {.Refused_Server = "user replaceable"});
    const Strings lines = Lines(install.Boot.Transcript);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "init: user replace test: FAIL"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "init: file replace test: PASS"), lines.end());
    EXPECT_EQ(install.Replacer.Replaced,
              (Strings{"file replaceable", "user replaceable", "auth replacement"}));
}

} // namespace
